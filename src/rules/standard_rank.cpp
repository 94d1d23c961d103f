/*
 * Ranks up to seven cards in one pass: it builds a bitmask of values per suit and a count per
 * value, then tests the categories from strongest to weakest and returns at the first match. Each
 * branch packs the category and its deciding values into nibbles, then shifts left so the category
 * lands in bits 20..23 and unused value nibbles stay zero.
 */
#include "rules/standard_rank.hpp"

#include <array>
#include <bit>

namespace tablesim {
namespace {

// Bit v - 2 stands for value v.
using ValueMask = std::uint32_t;

// The top value of the best straight in `values`, or 0. The Ace also plays low.
int straight_top(ValueMask values) noexcept {
  // Bit i of `with_low_ace` stands for value i + 1, so the Ace appears at both ends.
  const ValueMask with_low_ace = (values << 1) | ((values >> 12) & 1);
  // Bit i of runs survives only when bits i..i+4 are all set, five consecutive values starting at
  // i + 1; for A-2-3-4-5 the low Ace fills bit 0, runs is 1 and the top is 5, while T-J-Q-K-A
  // leaves bit 9 and gives 14.
  const ValueMask runs = with_low_ace & (with_low_ace >> 1) & (with_low_ace >> 2) &
                         (with_low_ace >> 3) & (with_low_ace >> 4);
  if (runs == 0) return 0;
  // bit_width picks the highest run, so 2-3-4-5-6 with an Ace counts as six-high, not five-high.
  return std::bit_width(runs) - 1 + 5;  // lowest card i + 1, top card i + 5
}

// Appends the highest `count` values of `values` to `rank`, highest first.
StandardRank push_highest(StandardRank rank, ValueMask values, int count) noexcept {
  for (int i = 0; i < count; ++i) {
    const int top = std::bit_width(values) - 1;
    // Once values is empty the remaining nibbles are 0, which is how fewer than five cards still
    // fill the layout.
    rank = (rank << 4) | static_cast<StandardRank>(values == 0 ? 0 : top + 2);
    if (values != 0) values &= ~(ValueMask{1} << top);
  }
  return rank;
}

constexpr StandardRank start(int category) noexcept { return static_cast<StandardRank>(category); }
constexpr ValueMask bit(int value) noexcept { return ValueMask{1} << (value - 2); }
int highest(ValueMask values) noexcept { return std::bit_width(values) - 1 + 2; }

}  // namespace

StandardRank standard_rank(std::span<const Card> cards) noexcept {
  std::array<ValueMask, kSuitCount> suits{};
  std::array<std::uint8_t, 15> counts{};
  for (Card card : cards) {
    const int value = static_cast<int>(card.value);
    suits[static_cast<int>(card.suit) & 3] |= bit(value);
    ++counts[value];
  }
  const ValueMask all = suits[0] | suits[1] | suits[2] | suits[3];

  // With at most seven distinct cards, five of one suit leave too few others for four of a kind or
  // a full house, so a flush can return before those checks.
  for (ValueMask suited : suits) {
    if (std::popcount(suited) < 5) continue;
    if (const int top = straight_top(suited); top != 0) {
      return push_highest(start(9) << 4 | static_cast<StandardRank>(top), 0, 4);
    }
    return push_highest(start(6), suited, 5);
  }

  ValueMask quads = 0, trips = 0, pairs = 0;
  for (int value = 2; value <= 14; ++value) {
    if (counts[value] == 4) quads |= bit(value);
    else if (counts[value] == 3) trips |= bit(value);
    else if (counts[value] == 2) pairs |= bit(value);
  }
  if (quads != 0) {
    const int four = highest(quads);
    return push_highest(push_highest(start(8), bit(four), 1), all & ~bit(four), 1) << 12;
  }
  if (trips != 0 && std::popcount(trips) + std::popcount(pairs) >= 2) {
    const int three = highest(trips);
    // A second set of trips may serve as the pair: K-K-K-9-9-9 gives three K and pair 9.
    const int pair = highest((trips & ~bit(three)) | pairs);
    return ((start(7) << 4 | static_cast<StandardRank>(three)) << 4 |
            static_cast<StandardRank>(pair)) << 12;
  }
  if (const int top = straight_top(all); top != 0) {
    return (start(5) << 4 | static_cast<StandardRank>(top)) << 16;
  }
  if (trips != 0) {
    const int three = highest(trips);
    return push_highest(start(4) << 4 | static_cast<StandardRank>(three), all & ~bit(three), 2)
           << 8;
  }
  if (std::popcount(pairs) >= 2) {
    const int high = highest(pairs);
    const int low = highest(pairs & ~bit(high));
    const StandardRank head = (start(3) << 4 | static_cast<StandardRank>(high)) << 4 |
                              static_cast<StandardRank>(low);
    return push_highest(head, all & ~bit(high) & ~bit(low), 1) << 8;
  }
  if (pairs != 0) {
    const int pair = highest(pairs);
    return push_highest(start(2) << 4 | static_cast<StandardRank>(pair), all & ~bit(pair), 3) << 4;
  }
  return push_highest(start(1), all, 5);
}

}  // namespace tablesim
