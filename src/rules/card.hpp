// A playing card, its suit and value, and its two-character text.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tablesim {

// Suit codes 0 to 3. The code order (Hearts lowest) breaks ties between equal values.
enum class CardSuit : std::uint8_t { Hearts = 0, Diamonds = 1, Clubs = 2, Spades = 3 };

// Value codes equal the numeric rank; successive values differ by exactly one.
enum class CardValue : std::uint8_t {
  Two = 2,
  Three = 3,
  Four = 4,
  Five = 5,
  Six = 6,
  Seven = 7,
  Eight = 8,
  Nine = 9,
  Ten = 10,
  Jack = 11,
  Queen = 12,
  King = 13,
  Ace = 14,
};

inline constexpr int kSuitCount = 4;
inline constexpr int kValueCount = 13;
inline constexpr int kCardCount = kSuitCount * kValueCount;

// A playing card: two one-byte fields, suit first. Cards order by value, then by suit.
struct Card {
  CardSuit suit;
  CardValue value;

  friend constexpr bool operator==(Card a, Card b) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Card a, Card b) noexcept {
    return a.index() <=> b.index();
  }

  // Dense index 0..51 that follows the card order: (value - 2) * 4 + suit.
  constexpr int index() const noexcept {
    return (static_cast<int>(value) - 2) * kSuitCount + static_cast<int>(suit);
  }
  // Inverse of index(); `index` must be in 0..51.
  static constexpr Card from_index(int index) noexcept {
    return Card{static_cast<CardSuit>(index % kSuitCount),
                static_cast<CardValue>(index / kSuitCount + 2)};
  }
};

// "H", "D", "C" or "S".
constexpr char suit_letter(CardSuit suit) noexcept { return "HDCS"[static_cast<int>(suit) & 3]; }

// "2" to "9", then "X", "J", "Q", "K", "A". Only defined for the 13 value codes.
constexpr char value_char(CardValue value) noexcept {
  return "??23456789XJQKA"[static_cast<int>(value) <= 14 ? static_cast<int>(value) : 0];
}

// The two-character text form: suit letter then value character ("HA", "D7", "CX").
constexpr std::array<char, 2> to_chars(Card card) noexcept {
  return {suit_letter(card.suit), value_char(card.value)};
}

// The card of a two-character text form, or nothing when `text` is not one.
constexpr std::optional<Card> from_chars(std::string_view text) noexcept {
  if (text.size() != 2) return std::nullopt;
  const std::size_t suit = std::string_view("HDCS").find(text[0]);
  const std::size_t value = std::string_view("23456789XJQKA").find(text[1]);
  if (suit == std::string_view::npos || value == std::string_view::npos) return std::nullopt;
  return Card{static_cast<CardSuit>(suit), static_cast<CardValue>(value + 2)};
}

std::string to_string(Card card);

}  // namespace tablesim

template <>
struct std::hash<tablesim::Card> {
  std::size_t operator()(tablesim::Card card) const noexcept {
    return static_cast<std::size_t>(card.index());
  }
};
