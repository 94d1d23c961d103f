// The evaluation of poker hands and their total order.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "rules/card.hpp"

namespace tablesim {

// Hand categories, weakest first; the code is the category's rank.
enum class HandRank : std::uint8_t {
  HighCard = 1,
  OnePair = 2,
  TwoPair = 3,
  ThreeOfAKind = 4,
  Straight = 5,
  Flush = 6,
  FullHouse = 7,
  FourOfAKind = 8,
  StraightFlush = 9,
};

// An evaluated hand: its category, the values that make the category and the top card (the
// greatest card of the evaluated group; a five-high straight carries its Five). Kickers other
// than the top card play no part.
//
// Order: the higher rank wins; within a rank the fields compare in this order: first value,
// second value, top card (value, then suit). Fields a category does not use are zero, so two
// hands compare equal only when they are identical.
//
//   rank           first_value      second_value     top_card
//   HighCard       -                -                yes
//   OnePair        pair_value       -                yes
//   TwoPair        high_pair_value  low_pair_value   yes
//   ThreeOfAKind   three_value      -                yes
//   Straight       -                -                yes
//   Flush          -                -                yes
//   FullHouse      three_value      pair_value       - (no top card)
//   FourOfAKind    four_value       -                yes
//   StraightFlush  -                -                yes
class Hand {
 public:
  static constexpr Hand high_card(Card top) noexcept { return {HandRank::HighCard, {}, {}, top}; }
  static constexpr Hand one_pair(CardValue pair, Card top) noexcept {
    return {HandRank::OnePair, pair, {}, top};
  }
  static constexpr Hand two_pair(CardValue high, CardValue low, Card top) noexcept {
    return {HandRank::TwoPair, high, low, top};
  }
  static constexpr Hand three_of_a_kind(CardValue three, Card top) noexcept {
    return {HandRank::ThreeOfAKind, three, {}, top};
  }
  static constexpr Hand straight(Card top) noexcept { return {HandRank::Straight, {}, {}, top}; }
  static constexpr Hand flush(Card top) noexcept { return {HandRank::Flush, {}, {}, top}; }
  static constexpr Hand full_house(CardValue three, CardValue pair) noexcept {
    return {HandRank::FullHouse, three, pair, kNoCard};
  }
  static constexpr Hand four_of_a_kind(CardValue four, Card top) noexcept {
    return {HandRank::FourOfAKind, four, {}, top};
  }
  static constexpr Hand straight_flush(Card top) noexcept {
    return {HandRank::StraightFlush, {}, {}, top};
  }

  constexpr HandRank rank() const noexcept { return rank_; }
  // pair_value, high_pair_value, three_value or four_value; empty for the other categories.
  constexpr std::optional<CardValue> first_value() const noexcept {
    return first_ == CardValue{} ? std::nullopt : std::optional(first_);
  }
  // low_pair_value (TwoPair) or pair_value (FullHouse); empty otherwise.
  constexpr std::optional<CardValue> second_value() const noexcept {
    return second_ == CardValue{} ? std::nullopt : std::optional(second_);
  }
  // Empty only for FullHouse.
  constexpr std::optional<Card> top_card() const noexcept {
    return top_ == kNoCard ? std::nullopt : std::optional(top_);
  }

  friend constexpr bool operator==(const Hand&, const Hand&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const Hand& a, const Hand& b) noexcept {
    if (auto c = a.rank_ <=> b.rank_; c != 0) return c;
    if (auto c = a.first_ <=> b.first_; c != 0) return c;
    if (auto c = a.second_ <=> b.second_; c != 0) return c;
    return a.top_.index() <=> b.top_.index();
  }

 private:
  static constexpr Card kNoCard{CardSuit::Hearts, CardValue{0}};  // below every real card
  constexpr Hand(HandRank rank, CardValue first, CardValue second, Card top) noexcept
      : rank_(rank), first_(first), second_(second), top_(top) {}

  HandRank rank_;
  CardValue first_;
  CardValue second_;
  Card top_;
};

// The hand of exactly these cards. Straight, flush and straight flush need exactly five cards;
// any other count is classified by repeated values alone. Ace-2-3-4-5 is a straight (or a
// straight flush) whose top card is the Five.
// Throws InternalError "assertion failed: !hand.is_empty()" for an empty list.
Hand calculate_hand(std::span<const Card> cards);

// The greatest calculate_hand() over every selection of min(n, 5) of the n cards (the hole cards
// plus the table cards), evaluated directly rather than by walking the selections.
// `table_cards` may hold 0 to 5 cards; all cards must be distinct.
Hand calculate_best_hand(const std::array<Card, 2>& hole_cards, std::span<const Card> table_cards);

}  // namespace tablesim
