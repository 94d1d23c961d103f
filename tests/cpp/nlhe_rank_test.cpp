// The standard 5-of-7 rank: kickers count, suits never break ties.
//
// Checked against a naive reference that follows the definition: every 5-card selection is
// ranked by (category, values by count then value) and the best one wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "rules/card.hpp"
#include "rules/hand.hpp"
#include "rules/standard_rank.hpp"

namespace tablesim {
namespace {

Card card(std::string_view text) { return from_chars(text).value(); }

std::vector<Card> cards(std::string_view texts) {
  std::vector<Card> result;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 3) result.push_back(card(texts.substr(i, 2)));
  return result;
}

StandardRank rank_of(std::string_view texts) { return standard_rank(cards(texts)); }

// The reference rank of exactly five cards, in the same layout.
StandardRank reference_five(std::array<Card, 5> hand) {
  std::array<int, 15> count{};
  bool flush = true;
  for (Card c : hand) {
    ++count[static_cast<int>(c.value)];
    flush = flush && c.suit == hand[0].suit;
  }
  // Values ordered by (count, value), highest first.
  std::vector<int> order;
  for (int n = 4; n >= 1; --n) {
    for (int v = 14; v >= 2; --v) {
      if (count[v] == n) order.push_back(v);
    }
  }
  const bool distinct = order.size() == 5;
  int straight_top = 0;
  if (distinct && order[0] - order[4] == 4) straight_top = order[0];
  if (distinct && order[0] == 14 && order[1] == 5) straight_top = 5;  // the wheel
  int category = 1;
  if (straight_top && flush) category = 9;
  else if (count[order[0]] == 4) category = 8;
  else if (count[order[0]] == 3 && count[order[1]] == 2) category = 7;
  else if (flush) category = 6;
  else if (straight_top) category = 5;
  else if (count[order[0]] == 3) category = 4;
  else if (count[order[0]] == 2 && count[order[1]] == 2) category = 3;
  else if (count[order[0]] == 2) category = 2;
  if (straight_top) order = {straight_top};
  StandardRank rank = static_cast<StandardRank>(category);
  for (std::size_t i = 0; i < 5; ++i) rank = rank << 4 | (i < order.size() ? order[i] : 0);
  return rank;
}

StandardRank reference_best(std::span<const Card> seven) {
  StandardRank best = 0;
  const int n = static_cast<int>(seven.size());
  for (int mask = 0; mask < (1 << n); ++mask) {
    if (__builtin_popcount(mask) != 5) continue;
    std::array<Card, 5> five{};
    int k = 0;
    for (int i = 0; i < n; ++i) {
      if (mask >> i & 1) five[k++] = seven[i];
    }
    best = std::max(best, reference_five(five));
  }
  return best;
}

TEST(StandardRank, OrdersTheCategoriesAndTheirKickers) {
  // Each hand beats the one after it.
  const std::string_view descending[] = {
      "SA SK SQ SJ SX H2 D3",  // royal flush
      "H5 H4 H3 H2 HA SK SQ",  // five-high straight flush, above any four of a kind
      "SA HA DA CA SK H2 D3",  // four aces, king kicker
      "SA HA DA CA SQ H2 D3",  // four aces, queen kicker
      "SK HK DK SQ HQ DQ C2",  // kings full of queens (two trips: the lower makes the pair)
      "SK HK DK SJ HJ C9 D9",  // kings full of jacks
      "S2 S4 S6 S8 SX SQ HA",  // flush: the best five of six spades, queen-high
      "S2 S4 S6 S8 SJ HA DA",  // flush, jack-high
      "SA HK DQ CJ SX H2 D3",  // ace-high straight
      "SA H2 D3 C4 S5 H9 DK",  // five-high straight (the ace plays low)
      "S7 H7 D7 SA HQ C2 D3",  // trip sevens, ace-queen
      "S7 H7 D7 SA HJ C2 D3",  // trip sevens, ace-jack
      "S9 H9 D5 C5 S3 H3 DA",  // nines and fives, ace kicker (the third pair does not count)
      "S9 H9 D5 C5 S3 H3 DK",  // nines and fives, king kicker
      "S9 H9 D5 C5 S3 H2 D4",  // nines and fives, four kicker
      "SA HA DK CQ SJ H2 D3",  // aces, king-queen-jack
      "SA HA DK CQ SX H2 D3",  // aces, king-queen-ten
      "SA HK DQ CJ S9 H2 D3",  // ace-high, all five count
      "SA HK DQ CJ S8 H7 D3",
  };
  for (std::size_t i = 0; i + 1 < std::size(descending); ++i) {
    EXPECT_GT(rank_of(descending[i]), rank_of(descending[i + 1]))
        << descending[i] << " vs " << descending[i + 1];
  }
  // Suits never break ties; cards outside the best five do not count.
  EXPECT_EQ(rank_of("SA HK DQ CJ S9 H2 D3"), rank_of("HA SK CQ DJ H9 S2 C4"));
  EXPECT_EQ(rank_of("SK HK DQ CQ SJ H2 D3"), rank_of("CK DK HQ SQ HJ S4 C6"));
}

TEST(StandardRank, MatchesTheReferenceAndTheCategoriesOfTheCoreEvaluator) {
  std::mt19937_64 random(12);
  std::array<int, kCardCount> deck{};
  for (int i = 0; i < kCardCount; ++i) deck[i] = i;
  std::array<int, 10> categories{};
  for (int trial = 0; trial < 20000; ++trial) {
    for (int i = 0; i < 7; ++i) {
      std::swap(deck[i], deck[i + random() % (kCardCount - i)]);
    }
    std::array<Card, 7> seven{};
    for (int i = 0; i < 7; ++i) seven[i] = Card::from_index(deck[i]);
    const StandardRank rank = standard_rank(seven);
    ASSERT_EQ(rank, reference_best(seven)) << to_string(seven[0]) << to_string(seven[1]);
    const Hand core = calculate_best_hand({seven[0], seven[1]}, std::span(seven).subspan(2));
    ASSERT_EQ(standard_category(rank), static_cast<int>(core.rank()));
    ++categories[standard_category(rank)];
  }
  // Every category came up, so the comparison covered them all.
  for (int category = 1; category <= 8; ++category) EXPECT_GT(categories[category], 0);
}

}  // namespace
}  // namespace tablesim
