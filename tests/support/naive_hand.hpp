// The naive hand evaluator of the tests: the definition of a hand's rank taken literally, slow
// and independent of the engine's evaluator, against which that one is checked.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rules/card.hpp"
#include "rules/hand.hpp"
#include "rules/internal_error.hpp"

namespace tablesim::test_support {

// calculate_hand, step by step as its definition describes it (with the ace-low rule).
inline Hand naive_calculate_hand(std::span<const Card> input) {
  if (input.empty()) throw InternalError(kEmptyHand);
  std::array<Card, 16> sorted_storage{};
  std::copy(input.begin(), input.end(), sorted_storage.begin());
  const std::span<Card> sorted(sorted_storage.data(), input.size());
  std::sort(sorted.begin(), sorted.end());
  const Card top = sorted.back();

  bool consecutive = true;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (static_cast<int>(sorted[i].value) != static_cast<int>(sorted[i - 1].value) + 1) {
      consecutive = false;
    }
  }
  // Ace-low decision: 2, 3, 4, 5, Ace (sorted) is consecutive too; its top card is the Five.
  bool wheel = sorted.size() == 5 && sorted[0].value == CardValue::Two &&
               sorted[1].value == CardValue::Three && sorted[2].value == CardValue::Four &&
               sorted[3].value == CardValue::Five && sorted[4].value == CardValue::Ace;
  bool one_suit = true;
  for (Card c : sorted) one_suit = one_suit && c.suit == sorted[0].suit;

  if (sorted.size() == 5) {
    const Card straight_top = wheel ? sorted[3] : top;
    if (one_suit && (consecutive || wheel)) return Hand::straight_flush(straight_top);
    if (one_suit) return Hand::flush(top);
    if (consecutive || wheel) return Hand::straight(straight_top);
  }

  struct Entry {
    int value;
    int count;
  };
  std::array<Entry, 16> entries{};
  std::size_t n_entries = 0;
  for (Card c : sorted) {
    const int v = static_cast<int>(c.value);
    std::size_t i = 0;
    while (i < n_entries && entries[i].value != v) ++i;
    if (i == n_entries) entries[n_entries++] = {v, 0};
    ++entries[i].count;
  }
  std::sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n_entries),
            [](Entry a, Entry b) {
              return a.count != b.count ? a.count < b.count : a.value < b.value;
            });
  const Entry l = entries[n_entries - 1];
  const bool has_s = n_entries >= 2;  // S: the entry before L, if there is one
  const Entry s = has_s ? entries[n_entries - 2] : Entry{0, 0};
  const auto lv = static_cast<CardValue>(l.value);
  if (l.count == 1) return Hand::high_card(top);
  if (l.count == 2) {
    if (has_s && s.count == 2) return Hand::two_pair(lv, static_cast<CardValue>(s.value), top);
    return Hand::one_pair(lv, top);
  }
  if (l.count == 3) {
    if (has_s && s.count == 2) return Hand::full_house(lv, static_cast<CardValue>(s.value));
    return Hand::three_of_a_kind(lv, top);
  }
  return Hand::four_of_a_kind(lv, top);
}

// The list of all cards in the definition's order: table cards, hole card 0, hole card 1.
inline std::vector<Card> all_cards_of(std::span<const Card> hole, std::span<const Card> table) {
  std::vector<Card> all(table.begin(), table.end());
  all.insert(all.end(), hole.begin(), hole.end());
  return all;
}

// The best naive_calculate_hand over every selection of k = min(n, 5) cards.
inline Hand naive_best_hand(std::span<const Card> all) {
  const std::size_t n = all.size();
  const std::size_t k = std::min<std::size_t>(n, 5);
  std::optional<Hand> result;
  for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != k) continue;
    std::array<Card, 5> group{};
    std::size_t g = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (mask & (1U << i)) group[g++] = all[i];
    }
    const Hand hand = naive_calculate_hand(std::span<const Card>(group.data(), k));
    if (!result || hand > *result) result = hand;
  }
  return *result;
}

// The best hand of a seat: naive_best_hand of its hole cards and the table cards.
inline Hand naive_best_hand(std::span<const Card, 2> hole, std::span<const Card> table) {
  return naive_best_hand(all_cards_of(hole, table));
}

}  // namespace tablesim::test_support
