#include "rules/hand.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#include "rules/internal_error.hpp"

namespace tablesim {

namespace {

constexpr int kValueCodes = 15;  // value codes 0..14; 2..14 are used

// Sorted values 2, 3, 4, 5, 14: the ace-low straight. Its top card is the Five.
constexpr std::uint32_t kWheelValues = (1U << 2) | (1U << 3) | (1U << 4) | (1U << 5) | (1U << 14);

constexpr int bit_of(CardValue value) noexcept { return static_cast<int>(value) - 2; }
constexpr int highest_bit(std::uint32_t mask) noexcept { return 31 - std::countl_zero(mask); }
// Bits set in a mask of at most 15 bits (std::popcount is a library call without -mpopcnt).
constexpr int popcount15(std::uint32_t x) noexcept {
  x = x - ((x >> 1) & 0x5555U);
  x = (x & 0x3333U) + ((x >> 2) & 0x3333U);
  x = (x + (x >> 4)) & 0x0f0fU;
  return static_cast<int>((x + (x >> 8)) & 0x1fU);
}

// Highest straight in a 13-bit value mask (bit i = value code i + 2), the ace also counting
// as the value below Two. Returns the bit of the straight's top value (3 for Five-high, the
// ace-low straight) or -1 when the mask holds no five consecutive values.
constexpr int straight_top_bit(std::uint32_t mask) noexcept {
  // Bit j + 1 of `ext` is value bit j; bit 0 is the ace counted low.
  const std::uint32_t ext = (mask << 1) | ((mask >> 12) & 1U);
  const std::uint32_t runs = ext & (ext >> 1) & (ext >> 2) & (ext >> 3) & (ext >> 4);
  // A run starting at ext bit j covers ext bits j..j+4, so its top value bit is j + 3.
  return runs == 0 ? -1 : highest_bit(runs) + 3;
}

// The literal, definition-following evaluation; used for any card count and as the fallback
// of calculate_best_hand for inputs outside its fast path.
Hand evaluate_group(std::span<const Card> cards) {
  if (cards.empty()) throw InternalError(kEmptyHand);

  // The sorted order is only needed for the top card (the last card after sorting) and for
  // the consecutive test, both of which follow from the maximum, minimum and counts.
  Card top = cards[0];
  bool one_suit = true;
  std::array<std::uint32_t, kValueCodes> counts{};
  std::uint32_t value_mask = 0;
  for (const Card card : cards) {
    if (card > top) top = card;
    one_suit = one_suit && card.suit == cards[0].suit;
    const auto v = static_cast<std::size_t>(card.value);
    ++counts[v];
    value_mask |= 1U << v;
  }

  if (cards.size() == 5) {
    // Five sorted cards are consecutive when their values are distinct and span exactly five
    // codes; by the ace-low decision 2, 3, 4, 5, Ace is consecutive too, topped by its Five.
    const bool distinct = popcount15(value_mask) == 5;
    const bool wheel = value_mask == kWheelValues;
    const bool consecutive =
        distinct && (wheel || highest_bit(value_mask) - std::countr_zero(value_mask) == 4);
    if (consecutive) {
      Card straight_top = top;
      if (wheel) {
        for (const Card card : cards) {
          if (card.value == CardValue::Five) straight_top = card;
        }
      }
      return one_suit ? Hand::straight_flush(straight_top) : Hand::straight(straight_top);
    }
    if (one_suit) return Hand::flush(top);
  }

  // L: the entry with the largest count, the highest value among equal counts. S: the entry
  // before it in the (count, value) order.
  int l_value = 0;
  std::uint32_t l_count = 0;
  for (int v = 2; v < kValueCodes; ++v) {
    if (counts[static_cast<std::size_t>(v)] >= l_count && counts[static_cast<std::size_t>(v)] > 0) {
      l_count = counts[static_cast<std::size_t>(v)];
      l_value = v;
    }
  }
  int s_value = 0;
  std::uint32_t s_count = 0;
  for (int v = 2; v < kValueCodes; ++v) {
    if (v == l_value) continue;
    if (counts[static_cast<std::size_t>(v)] >= s_count && counts[static_cast<std::size_t>(v)] > 0) {
      s_count = counts[static_cast<std::size_t>(v)];
      s_value = v;
    }
  }
  const auto l = static_cast<CardValue>(l_value);
  const auto s = static_cast<CardValue>(s_value);

  switch (l_count) {
    case 1:
      return Hand::high_card(top);
    case 2:
      return s_count == 2 ? Hand::two_pair(l, s, top) : Hand::one_pair(l, top);
    case 3:
      return s_count == 2 ? Hand::full_house(l, s) : Hand::three_of_a_kind(l, top);
    default:
      return Hand::four_of_a_kind(l, top);
  }
}

// The definition of calculate_best_hand taken literally: the greatest evaluation over every
// selection of min(n, 5) of the n cards. Only used for inputs the fast path does not cover
// (repeated cards or more than seven cards), never in a game.
Hand best_over_selections(std::span<const Card> all) {
  const std::size_t n = all.size();
  const std::size_t k = std::min<std::size_t>(n, 5);
  if (k == 0) throw InternalError(kNoSelections);
  std::array<std::size_t, 5> pos{};
  for (std::size_t i = 0; i < k; ++i) pos[i] = i;
  std::array<Card, 5> group{};
  bool have_best = false;
  Hand best = Hand::high_card(all[0]);
  for (;;) {
    for (std::size_t i = 0; i < k; ++i) group[i] = all[pos[i]];
    const Hand hand = evaluate_group(std::span<const Card>(group.data(), k));
    if (!have_best || hand >= best) best = hand;
    have_best = true;
    // Next selection in lexicographic order.
    std::size_t i = k;
    while (i > 0 && pos[i - 1] == n - k + (i - 1)) --i;
    if (i == 0) break;
    ++pos[i - 1];
    for (std::size_t j = i; j < k; ++j) pos[j] = pos[j - 1] + 1;
  }
  return best;
}

// Outside the contract of a game (a card held twice, or more than seven cards): walk the
// selections of the list the definition forms, table cards first.
[[gnu::noinline]] Hand best_hand_outside_a_game(const std::array<Card, 2>& hole_cards,
                                                std::span<const Card> table_cards) {
  std::vector<Card> all(table_cards.begin(), table_cards.end());
  all.push_back(hole_cards[0]);
  all.push_back(hole_cards[1]);
  return best_over_selections(all);
}

}  // namespace

Hand calculate_hand(std::span<const Card> cards) { return evaluate_group(cards); }

namespace {

// The evaluation of the fast path is carried as one integer, so that its many exits merge in
// a register: byte 0 the rank, byte 1 the first value, byte 2 the second value, byte 3 the top
// card's suit code, byte 4 its value code (both zero: no top card).
using Packed = std::uint64_t;

constexpr Packed pack(HandRank rank, int first_bit, int second_bit, int top_index) noexcept {
  // Value arguments are value bits (code - 2) or -1 for none; top_index is a card index or -1.
  const auto value_code = [](int bit) { return bit < 0 ? 0U : static_cast<unsigned>(bit + 2); };
  const unsigned suit = top_index < 0 ? 0U : static_cast<unsigned>(top_index & 3);
  const unsigned top_value = top_index < 0 ? 0U : static_cast<unsigned>((top_index >> 2) + 2);
  return Packed{static_cast<std::uint8_t>(rank)} | Packed{value_code(first_bit)} << 8 |
         Packed{value_code(second_bit)} << 16 | Packed{suit} << 24 | Packed{top_value} << 32;
}

// Mirrors Hand's layout (rank, first value, second value, top card), for std::bit_cast.
struct HandBytes {
  HandRank rank;
  CardValue first;
  CardValue second;
  Card top;
};
static_assert(sizeof(HandBytes) == sizeof(Hand));

constexpr Hand unpack(Packed p) noexcept {
  return std::bit_cast<Hand>(HandBytes{
      static_cast<HandRank>(p & 0xff), static_cast<CardValue>((p >> 8) & 0xff),
      static_cast<CardValue>((p >> 16) & 0xff),
      Card{static_cast<CardSuit>((p >> 24) & 0xff), static_cast<CardValue>((p >> 32) & 0xff)}});
}

static_assert(unpack(pack(HandRank::OnePair, 11, -1, 51)) ==
              Hand::one_pair(CardValue::King, Card{CardSuit::Spades, CardValue::Ace}));
static_assert(unpack(pack(HandRank::FullHouse, 6, 0, -1)) ==
              Hand::full_house(CardValue::Eight, CardValue::Two));
static_assert(unpack(pack(HandRank::TwoPair, 11, 0, 49)) ==
              Hand::two_pair(CardValue::King, CardValue::Two,
                             Card{CardSuit::Diamonds, CardValue::Ace}));

// The fast path for n = 2..7 distinct cards. `cards` holds bit 16 * suit + (value code - 2)
// for every card; `top_index` is the greatest card's index.
inline Packed best_of_distinct(std::uint64_t cards, std::size_t n, int top_index) noexcept {
  const auto h = static_cast<std::uint32_t>(cards & 0x1fffU);
  const auto d = static_cast<std::uint32_t>((cards >> 16) & 0x1fffU);
  const auto c = static_cast<std::uint32_t>((cards >> 32) & 0x1fffU);
  const auto s = static_cast<std::uint32_t>((cards >> 48) & 0x1fffU);
  const std::uint32_t four = h & d & c & s;
  const std::uint32_t three = (h & d & c) | (h & d & s) | (h & c & s) | (d & c & s);
  const std::uint32_t two = (h & d) | (h & c) | (h & s) | (d & c) | (d & s) | (c & s);

  if (n >= 5) {
    // Cards per suit in 16-bit lanes; bit 4 of a lane after adding 11 marks five or more.
    std::uint64_t x = cards - ((cards >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    x = (x + (x >> 8)) & 0x00ff00ff00ff00ffULL;
    std::uint64_t flush_lanes = (x + 0x000b000b000b000bULL) & 0x0010001000100010ULL;
    int best_sf = -1;  // card index of the best straight flush's top card
    int flush_top = -1;
    while (flush_lanes != 0) {  // at most one suit for seven cards
      const int suit = std::countr_zero(flush_lanes) >> 4;
      flush_lanes &= flush_lanes - 1;
      const auto mask = static_cast<std::uint32_t>((cards >> (16 * suit)) & 0x1fffU);
      const int run_top = straight_top_bit(mask);
      if (run_top >= 0) best_sf = std::max(best_sf, run_top * 4 + suit);
      flush_top = std::max(flush_top, highest_bit(mask) * 4 + suit);
    }
    if (best_sf >= 0) return pack(HandRank::StraightFlush, -1, -1, best_sf);
    if (four != 0) return pack(HandRank::FourOfAKind, highest_bit(four), -1, top_index);
    if (three != 0) {
      const int three_bit = highest_bit(three);
      const std::uint32_t pairs = two & ~(1U << three_bit);
      if (pairs != 0) return pack(HandRank::FullHouse, three_bit, highest_bit(pairs), -1);
    }
    if (flush_top >= 0) return pack(HandRank::Flush, -1, -1, flush_top);
    const int run_top = straight_top_bit(h | d | c | s);
    if (run_top >= 0) {
      const std::uint32_t bit = 1U << run_top;
      const int suit = (s & bit) ? 3 : (c & bit) ? 2 : (d & bit) ? 1 : 0;
      return pack(HandRank::Straight, -1, -1, run_top * 4 + suit);
    }
  } else if (four != 0) {
    return pack(HandRank::FourOfAKind, highest_bit(four), -1, top_index);
  }
  // Repeated values alone (with fewer than five cards nothing else applies; a triple and a
  // second pair cannot occur among four cards).
  if (three != 0) return pack(HandRank::ThreeOfAKind, highest_bit(three), -1, top_index);
  if (two != 0) {
    const int high = highest_bit(two);
    const std::uint32_t rest = two & ~(1U << high);
    if (rest != 0) return pack(HandRank::TwoPair, high, highest_bit(rest), top_index);
    return pack(HandRank::OnePair, high, -1, top_index);
  }
  return pack(HandRank::HighCard, -1, -1, top_index);
}

}  // namespace

// Direct evaluation. With n distinct cards (n <= 7) and k = min(n, 5), the best selection of
// each category is known in closed form (the categories are tried from the strongest down; a
// category is reached only when no stronger one is possible):
//   StraightFlush  five consecutive values in one suit (ace low allowed); the highest such
//                  run, ties by suit; top card = its highest card (the Five for ace-low).
//   FourOfAKind    a value held four times; the fifth card is the greatest other card, so
//                  the top card is the greatest card of all.
//   FullHouse      three_value = the highest value held three times, pair_value = the
//                  highest other value held at least twice (a second triple counts).
//   Flush          a suit with five or more cards; no straight flush exists, so every
//                  five of them form a flush; the top card is the suit's highest card.
//   Straight       five consecutive values; the top card is the highest-suited card of the
//                  highest run's top value (no selection is one-suited, as no straight
//                  flush exists).
//   ThreeOfAKind   one value held three times and no other repeat; the other two cards are
//                  the greatest ones, so the top card is the greatest card of all.
//   TwoPair        the two highest values held twice; the fifth card is the greatest other
//                  card, so the top card is again the greatest card of all.
//   OnePair, HighCard  the top card is the greatest card of all.
// With fewer than five cards no suit or run of five exists, which leaves exactly the
// classification by repeated values.
Hand calculate_best_hand(const std::array<Card, 2>& hole_cards, std::span<const Card> table_cards) {
  const std::size_t n = table_cards.size() + 2;
  std::uint64_t cards = 0;
  std::uint64_t repeated = 0;
  int top_index = -1;
  const auto add = [&](Card card) {
    const std::uint64_t bit = std::uint64_t{1}
                              << ((static_cast<unsigned>(card.suit) & 3U) * 16U +
                                  static_cast<unsigned>(bit_of(card.value)));
    repeated |= cards & bit;
    cards |= bit;
    top_index = std::max(top_index, card.index());
  };
  add(hole_cards[0]);
  add(hole_cards[1]);
  for (const Card card : table_cards) add(card);

  if (repeated != 0 || n > 7) [[unlikely]] {
    return best_hand_outside_a_game(hole_cards, table_cards);
  }
  return unpack(best_of_distinct(cards, n, top_index));
}

}  // namespace tablesim
