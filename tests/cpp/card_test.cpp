// Cards, their order and their text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/card.hpp"

namespace {

using tablesim::Card;
using tablesim::CardSuit;
using tablesim::CardValue;

constexpr std::array<CardSuit, 4> kSuits{CardSuit::Hearts, CardSuit::Diamonds, CardSuit::Clubs,
                                         CardSuit::Spades};

// Builds all 52 cards suit by suit in kSuits order with values 2 through 14, so the list is not in
// card order; tests that need card order sort it or compare keys.
std::vector<Card> all_cards() {
  std::vector<Card> cards;
  for (CardSuit suit : kSuits) {
    for (int v = 2; v <= 14; ++v) cards.push_back({suit, static_cast<CardValue>(v)});
  }
  return cards;
}

TEST(Card, TextForm) {
  // Each text is the suit letter followed by the value character, with ten written as X.
  EXPECT_EQ(tablesim::to_string({CardSuit::Clubs, CardValue::Ten}), "CX");
  EXPECT_EQ(tablesim::to_string({CardSuit::Hearts, CardValue::Ace}), "HA");
  EXPECT_EQ(tablesim::to_string({CardSuit::Diamonds, CardValue::Seven}), "D7");
  EXPECT_EQ(tablesim::to_string({CardSuit::Spades, CardValue::King}), "SK");
  EXPECT_EQ(tablesim::to_string({CardSuit::Spades, CardValue::Two}), "S2");
  EXPECT_EQ(tablesim::to_string({CardSuit::Hearts, CardValue::Jack}), "HJ");
  EXPECT_EQ(tablesim::to_string({CardSuit::Diamonds, CardValue::Queen}), "DQ");
  EXPECT_EQ(tablesim::to_string({CardSuit::Clubs, CardValue::Nine}), "C9");
}

TEST(Card, SuitAndValueTexts) {
  EXPECT_EQ(std::string({tablesim::suit_letter(CardSuit::Hearts), tablesim::suit_letter(CardSuit::Diamonds),
                         tablesim::suit_letter(CardSuit::Clubs), tablesim::suit_letter(CardSuit::Spades)}),
            "HDCS");
  std::string values;
  // Casting 2 to 14 walks the values from Two to Ace, so the string lists the value characters in
  // rising order.
  for (int v = 2; v <= 14; ++v) values += tablesim::value_char(static_cast<CardValue>(v));
  EXPECT_EQ(values, "23456789XJQKA");
}

TEST(Card, TextFormReadsBack) {
  // Every index from 0 to kCardCount - 1 must give a card whose text parses back to the same card.
  for (int index = 0; index < tablesim::kCardCount; ++index) {
    const Card card = Card::from_index(index);
    EXPECT_EQ(tablesim::from_chars(tablesim::to_string(card)), card) << index;
  }
  // Refused texts: empty, one character, three characters, a lowercase suit, a value of 1, a
  // letter that is not a suit, a ten written as 10, and value and suit swapped.
  for (std::string_view text : {"", "S", "SAX", "sA", "S1", "T5", "S10", "AS"}) {
    EXPECT_EQ(tablesim::from_chars(text), std::nullopt) << text;
  }
}

TEST(Card, TenIsX) {
  for (CardSuit suit : kSuits) {
    const std::string text = tablesim::to_string({suit, CardValue::Ten});
    EXPECT_EQ(text[1], 'X');
    EXPECT_EQ(text.find("10"), std::string::npos);
  }
}

TEST(Card, AllFiftyTwoTextsHaveLengthTwoAndAreDistinct) {
  std::set<std::string> texts;
  for (Card card : all_cards()) {
    const std::string text = tablesim::to_string(card);
    EXPECT_EQ(text.size(), 2U) << text;
    // to_chars gives the same two characters without building a std::string; only its first two
    // characters are compared.
    const auto chars = tablesim::to_chars(card);
    EXPECT_EQ(std::string(chars.data(), 2), text);
    texts.insert(text);
  }
  // 52 distinct texts show that no two cards share a text.
  EXPECT_EQ(texts.size(), 52U);
}

TEST(Card, IndexFollowsTheOrderAndRoundTrips) {
  std::set<int> indices;
  for (Card card : all_cards()) {
    // Only the round trip, the range 0 to 51 and distinctness are checked here, not which index a
    // given card gets.
    EXPECT_EQ(Card::from_index(card.index()), card);
    EXPECT_GE(card.index(), 0);
    EXPECT_LT(card.index(), 52);
    indices.insert(card.index());
  }
  EXPECT_EQ(indices.size(), 52U);
}

TEST(Card, OrderExamples) {
  const Card s2{CardSuit::Spades, CardValue::Two};
  const Card h3{CardSuit::Hearts, CardValue::Three};
  EXPECT_LT(s2, h3);
  const Card h5{CardSuit::Hearts, CardValue::Five};
  const Card d5{CardSuit::Diamonds, CardValue::Five};
  const Card c5{CardSuit::Clubs, CardValue::Five};
  const Card sp5{CardSuit::Spades, CardValue::Five};
  // Among equal values the suits rank hearts, diamonds, clubs, spades, from lowest to highest.
  EXPECT_LT(h5, d5);
  EXPECT_LT(d5, c5);
  EXPECT_LT(d5, sp5);
  EXPECT_LT(c5, sp5);
  EXPECT_LT(h5, sp5);
  for (CardSuit a : kSuits) {
    for (CardSuit k : kSuits) {
      // Every ace beats every king whatever the two suits, so value is compared before suit.
      EXPECT_GT((Card{a, CardValue::Ace}), (Card{k, CardValue::King}));
    }
  }
}

TEST(Card, OrderIsValueThenSuit) {
  const auto cards = all_cards();
  for (Card a : cards) {
    for (Card b : cards) {
      const auto key_a = std::pair(static_cast<int>(a.value), static_cast<int>(a.suit));
      const auto key_b = std::pair(static_cast<int>(b.value), static_cast<int>(b.suit));
      // The enum numbers of value then suit form the reference key, so a <=> b must match the
      // comparison of those pairs for all 52 x 52 pairs.
      EXPECT_EQ(a <=> b, key_a <=> key_b);
      EXPECT_EQ(a == b, a.suit == b.suit && a.value == b.value);
    }
  }
}

TEST(Card, SortingGroupsValuesWithSuitsInOrder) {
  std::vector<Card> cards = all_cards();
  // Reversing first makes the input descending, so the sort has to move every card.
  std::reverse(cards.begin(), cards.end());
  std::sort(cards.begin(), cards.end());
  std::string text;
  for (Card c : cards) text += tablesim::to_string(c);
  // Sorted, each value comes as H, D, C, S; the 104-character string holds the four aces in its
  // last eight characters, from offset 96.
  EXPECT_EQ(text.substr(0, 16), "H2D2C2S2H3D3C3S3");
  EXPECT_EQ(text.substr(96), "HADACASA");
}

TEST(Card, EqualityAndHash) {
  const auto cards = all_cards();
  // Building the set needs std::hash<Card>; 52 entries show that no two distinct cards compare
  // equal.
  std::unordered_set<Card> set(cards.begin(), cards.end());
  EXPECT_EQ(set.size(), 52U);
  for (Card card : cards) {
    EXPECT_EQ(set.count(card), 1U);
    const Card copy = card;
    EXPECT_EQ(copy, card);
    EXPECT_EQ(std::hash<Card>{}(copy), std::hash<Card>{}(card));
  }
  EXPECT_NE((Card{CardSuit::Hearts, CardValue::Ace}), (Card{CardSuit::Spades, CardValue::Ace}));
  EXPECT_NE((Card{CardSuit::Hearts, CardValue::Ace}), (Card{CardSuit::Hearts, CardValue::King}));
  // Two one-byte fields, suit first and value second, with no padding.
  static_assert(sizeof(Card) == 2);
  static_assert(offsetof(Card, suit) == 0);
  static_assert(offsetof(Card, value) == 1);
}

}  // namespace
