// Hand evaluation and the order of hands.
//
// The fast calculate_best_hand is checked against a naive reference that follows the
// definition literally (tests/support/naive_hand.hpp): the greatest calculate_hand over every
// selection of min(n, 5) cards, with calculate_hand itself re-implemented step by step (sort,
// consecutive test, suit test, (count, value) entries, L and S).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "rules/card.hpp"
#include "rules/hand.hpp"
#include "rules/internal_error.hpp"

#include "../support/naive_hand.hpp"
#include "../support/seeded_rng.hpp"

namespace tablesim {
// Readable failure messages.
void PrintTo(const Hand& hand, std::ostream* os) {
  static constexpr const char* kNames[] = {"?",        "HighCard",     "OnePair",
                                           "TwoPair",  "ThreeOfAKind", "Straight",
                                           "Flush",    "FullHouse",    "FourOfAKind",
                                           "StraightFlush"};
  *os << kNames[static_cast<int>(hand.rank())] << "(";
  if (auto v = hand.first_value()) *os << value_char(*v);
  *os << ",";
  if (auto v = hand.second_value()) *os << value_char(*v);
  *os << ",";
  if (auto c = hand.top_card()) *os << to_string(*c);
  *os << ")";
}
}  // namespace tablesim

namespace {

using tablesim::calculate_best_hand;
using tablesim::calculate_hand;
using tablesim::Card;
using tablesim::CardSuit;
using tablesim::CardValue;
using tablesim::Hand;
using tablesim::HandRank;
using tablesim::test_support::all_cards_of;
using tablesim::test_support::naive_best_hand;
using tablesim::test_support::naive_calculate_hand;
using tablesim::test_support::SeededRng;

// Sanitizer builds run a reduced share of the large samples.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string describe(const Hand& hand) {
  std::ostringstream os;
  tablesim::PrintTo(hand, &os);
  return os.str();
}

// ---------------------------------------------------------------------------------------------
// Card helpers

Card card(std::string_view text) {
  const auto suit = std::string_view("HDCS").find(text.at(0));
  const auto value = std::string_view("??23456789XJQKA").find(text.at(1));
  if (suit == std::string_view::npos || value == std::string_view::npos || text.size() != 2) {
    throw std::invalid_argument(std::string(text));
  }
  return Card{static_cast<CardSuit>(suit), static_cast<CardValue>(value)};
}

std::vector<Card> cards(std::string_view text) {
  std::vector<Card> result;
  std::istringstream in{std::string(text)};
  std::string word;
  while (in >> word) result.push_back(card(word));
  return result;
}

std::string text_of(std::span<const Card> cs) {
  std::string s;
  for (Card c : cs) s += tablesim::to_string(c) + " ";
  return s;
}

constexpr CardValue V(char c) {
  return static_cast<CardValue>(std::string_view("??23456789XJQKA").find(c));
}

Hand best(std::string_view hole, std::string_view table) {
  const auto h = cards(hole);
  const auto t = cards(table);
  return calculate_best_hand({h.at(0), h.at(1)}, t);
}

Hand eval(std::string_view text) { return calculate_hand(cards(text)); }

// ---------------------------------------------------------------------------------------------
// The naive reference.

// The definition's walk over every ordered arrangement of k distinct positions, in
// lexicographic order, keeping the running best only when it is greater than the new hand.
Hand naive_best_over_arrangements(std::span<const Card> all) {
  const std::size_t n = all.size();
  const std::size_t k = std::min<std::size_t>(n, 5);
  std::optional<Hand> running;
  std::array<std::size_t, 5> pos{};
  std::array<bool, 8> used{};
  std::array<Card, 5> group{};
  // Depth-first enumeration produces the arrangements in lexicographic order.
  auto walk = [&](auto&& self, std::size_t depth) -> void {
    if (depth == k) {
      for (std::size_t i = 0; i < k; ++i) group[i] = all[pos[i]];
      const Hand hand = naive_calculate_hand(std::span<const Card>(group.data(), k));
      if (!running || !(*running > hand)) running = hand;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (used[i]) continue;
      used[i] = true;
      pos[depth] = i;
      self(self, depth + 1);
      used[i] = false;
    }
  };
  walk(walk, 0);
  if (!running) throw tablesim::InternalError(tablesim::kNoSelections);
  return *running;
}

// ---------------------------------------------------------------------------------------------
// Memo of the naive evaluation of all 2,598,960 five-card groups, indexed by the colex rank of
// the sorted card indices. Lets the exhaustive six-card and large seven-card comparisons take
// the literal maximum over selections at table-lookup cost.

std::uint64_t binom(int n, int k) {
  if (k < 0 || n < k) return 0;
  std::uint64_t r = 1;
  for (int i = 1; i <= k; ++i) r = r * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return r;
}

struct Binomials {
  std::array<std::array<std::uint32_t, 6>, 53> c{};
  Binomials() {
    for (int n = 0; n <= 52; ++n) {
      for (int k = 0; k <= 5; ++k) c[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(binom(n, k));
    }
  }
};
const Binomials kBinom;

// Colex rank of five distinct card indices given in ascending order.
std::uint32_t rank5(const std::array<int, 5>& sorted) {
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < 5; ++i) r += kBinom.c[static_cast<std::size_t>(sorted[i])][i + 1];
  return r;
}

class NaiveMemo {
 public:
  static const NaiveMemo& get() {
    static const NaiveMemo memo;
    return memo;
  }
  const Hand& at(std::uint32_t rank) const { return hands_[rank]; }
  // The literal maximum over the five-card selections of 6 or 7 distinct cards.
  Hand best(std::span<const Card> all) const {
    std::array<int, 7> idx{};
    const std::size_t n = all.size();
    for (std::size_t i = 0; i < n; ++i) idx[i] = all[i].index();
    // Insertion sort (std::sort on a partly used array trips GCC's -Warray-bounds).
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = i; j > 0 && idx[j - 1] > idx[j]; --j) std::swap(idx[j - 1], idx[j]);
    }
    std::optional<Hand> result;
    for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
      if (__builtin_popcount(mask) != 5) continue;
      std::array<int, 5> sel{};
      std::size_t g = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (mask & (1U << i)) sel[g++] = idx[i];
      }
      const Hand& hand = hands_[rank5(sel)];
      if (!result || hand > *result) result = hand;
    }
    return *result;
  }

 private:
  NaiveMemo() {
    hands_.reserve(2598960);
    std::array<Card, 5> group{};
    // Colex order: the last index varies slowest.
    for (int e = 4; e < 52; ++e)
      for (int d = 3; d < e; ++d)
        for (int c = 2; c < d; ++c)
          for (int b = 1; b < c; ++b)
            for (int a = 0; a < b; ++a) {
              group = {Card::from_index(a), Card::from_index(b), Card::from_index(c),
                       Card::from_index(d), Card::from_index(e)};
              hands_.push_back(naive_calculate_hand(group));
            }
  }
  std::vector<Hand> hands_;
};

// ---------------------------------------------------------------------------------------------
// Worked examples: calculate_hand on five cards.

struct Example {
  const char* cards;
  Hand expected;
};

TEST(CalculateHand, CategoryExamples) {
  const Example examples[] = {
      // Ten to Ace: straight of mixed suits, straight flush in one suit.
      {"HX CJ DQ SK HA", Hand::straight(card("HA"))},
      {"HX HJ HQ HK HA", Hand::straight_flush(card("HA"))},
      {"C9 CK C2 C5 C7", Hand::flush(card("CK"))},
      {"H9 D9 C9 S9 HA", Hand::four_of_a_kind(V('9'), card("HA"))},
      {"H9 D9 C9 S9 H3", Hand::four_of_a_kind(V('9'), card("S9"))},
      {"H8 D8 C8 H2 D2", Hand::full_house(V('8'), V('2'))},
      {"H8 D8 C8 HK D2", Hand::three_of_a_kind(V('8'), card("HK"))},
      {"HK DK H2 D2 S7", Hand::two_pair(V('K'), V('2'), card("DK"))},
      {"SK HK CQ DJ H9", Hand::one_pair(V('K'), card("SK"))},
      {"H2 D5 C9 SJ H4", Hand::high_card(card("SJ"))},
      {"D4 C5 H6 S7 D8", Hand::straight(card("D8"))},
      {"D4 C5 H6 S7 D9", Hand::high_card(card("D9"))},
  };
  for (const auto& ex : examples) {
    EXPECT_EQ(eval(ex.cards), ex.expected) << ex.cards;
  }
}

TEST(CalculateHand, AceLowStraightDecision) {
  const Example examples[] = {
      // A-2-3-4-5 of mixed suits is a Straight topped by its Five, in one suit a StraightFlush.
      {"HA D2 C3 S4 H5", Hand::straight(card("H5"))},
      {"SA D2 C3 S4 C5", Hand::straight(card("C5"))},
      {"SA S2 S3 S4 S5", Hand::straight_flush(card("S5"))},
      {"DA D2 D3 D4 D5", Hand::straight_flush(card("D5"))},
      // Four cards of the wheel plus a King are no straight; the Ace is the top card.
      {"HA D2 C3 S4 HK", Hand::high_card(card("HA"))},
      {"HA H2 H3 H4 HK", Hand::flush(card("HA"))},
      // No wrap-around.
      {"HQ DK CA S2 H3", Hand::high_card(card("CA"))},
      {"HJ DQ CK SA H2", Hand::high_card(card("SA"))},
  };
  for (const auto& ex : examples) {
    EXPECT_EQ(eval(ex.cards), ex.expected) << ex.cards;
  }
}

TEST(CalculateHand, OtherCardCountsUseRepeatedValuesOnly) {
  const Example examples[] = {
      {"SA", Hand::high_card(card("SA"))},
      {"H7 S7", Hand::one_pair(V('7'), card("S7"))},
      {"HK D2", Hand::high_card(card("HK"))},
      {"HK DK CK", Hand::three_of_a_kind(V('K'), card("CK"))},
      {"HK DK H2 D2", Hand::two_pair(V('K'), V('2'), card("DK"))},
      {"HK DK CK SK", Hand::four_of_a_kind(V('K'), card("SK"))},
      {"H2 H3 H4 H5", Hand::high_card(card("H5"))},
      // Six or seven cards: no straight or flush, and two triples make a ThreeOfAKind.
      {"H2 H3 H4 H5 H6 H7", Hand::high_card(card("H7"))},
      {"HK DK CK H5 D5 C5", Hand::three_of_a_kind(V('K'), card("CK"))},
      {"HK DK CK H5 D5 C2", Hand::full_house(V('K'), V('5'))},
      {"HK DK H5 D5 H2 D2 SA", Hand::two_pair(V('K'), V('5'), card("SA"))},
  };
  for (const auto& ex : examples) {
    EXPECT_EQ(eval(ex.cards), ex.expected) << ex.cards;
  }
}

TEST(CalculateHand, EmptyListIsAnInternalError) {
  try {
    calculate_hand({});
    FAIL() << "expected InternalError";
  } catch (const tablesim::InternalError& e) {
    EXPECT_STREQ(e.what(), tablesim::kEmptyHand);
  }
}

TEST(CalculateHand, InputOrderDoesNotMatter) {
  auto cs = cards("HA D2 C3 S4 H5");
  std::sort(cs.begin(), cs.end());
  do {
    ASSERT_EQ(calculate_hand(cs), Hand::straight(card("H5")));
  } while (std::next_permutation(cs.begin(), cs.end()));
}

// ---------------------------------------------------------------------------------------------
// Worked examples: comparisons.

struct Greater {
  const char* winner;
  const char* loser;
};

TEST(HandOrder, ComparisonExamples) {
  const Greater examples[] = {
      // Same straight height: the top card's suit decides.
      {"HX CJ DQ SK SA", "SX CJ DQ SK HA"},
      // Pair of Kings: King of Spades beats King of Clubs.
      {"SK HK CQ DJ H9", "DK CK CQ DJ H9"},
      // Pair of Aces: the top card decides; the other kickers play no part.
      {"DA SA H7 C5 D3", "HA CA SK SQ SJ"},
      // Two pair: the first field decides before the Ace.
      {"HK DK H2 D2 S7", "HQ DQ HJ DJ SA"},
      // Full houses: three value first.
      {"H8 D8 C8 H2 D2", "H7 D7 C7 HA DA"},
      // Categories.
      {"H2 H3 H4 H5 H6", "H9 D9 C9 S9 HA"},
      {"H9 D9 C9 S9 H2", "HA DA CA H2 D2"},
      {"HA DA CA H2 D2", "C2 C4 C6 C8 CA"},
      {"C2 C4 C6 C8 C9", "HX CJ DQ SK SA"},
      {"H2 D3 C4 S5 H6", "HA DA CA S2 D3"},
      {"H2 D2 C2 S5 H6", "HA DA CK SK D3"},
      {"H2 D2 C3 S3 H6", "HA DA CK SQ DJ"},
      {"H2 D2 C3 S4 H6", "SA DK CQ SJ D9"},
      // Ace-low decision: the wheel is the lowest straight and the lowest straight flush.
      {"H2 D3 C4 S5 H6", "SA D2 C3 S4 S5"},
      {"SA D2 C3 S4 S5", "HA D2 C3 S4 H5"},
      {"SA D2 C3 S4 S5", "HA DA CA S2 D3"},
      {"H2 H3 H4 H5 H6", "SA S2 S3 S4 S5"},
      {"SA S2 S3 S4 S5", "H9 D9 C9 S9 HA"},
  };
  for (const auto& ex : examples) {
    const Hand w = eval(ex.winner);
    const Hand l = eval(ex.loser);
    EXPECT_GT(w, l) << ex.winner << " vs " << ex.loser << ": " << describe(w) << " " << describe(l);
    EXPECT_LT(l, w);
  }
}

TEST(HandOrder, EqualExamples) {
  const Greater examples[] = {
      // Flushes sharing the top card are equal whatever the other cards.
      {"H2 H5 H7 H9 HK", "H3 H4 H8 HJ HK"},
      // Full houses with the same values are equal whatever their suits.
      {"H8 D8 C8 H2 D2", "H8 D8 S8 C2 S2"},
      // Same pair, same top card, different kickers.
      {"SK HK CQ DJ H9", "SK DK C2 D3 H4"},
  };
  for (const auto& ex : examples) {
    EXPECT_EQ(eval(ex.winner), eval(ex.loser)) << ex.winner << " vs " << ex.loser;
    EXPECT_EQ(eval(ex.winner) <=> eval(ex.loser), std::strong_ordering::equal);
  }
}

// ---------------------------------------------------------------------------------------------
// calculate_best_hand examples.

struct BestExample {
  const char* hole;
  const char* table;
  Hand expected;
};

TEST(CalculateBestHand, Examples) {
  const BestExample examples[] = {
      // Only the hole cards.
      {"H7 S7", "", Hand::one_pair(V('7'), card("S7"))},
      {"HK D2", "", Hand::high_card(card("HK"))},
      {"D2 HK", "", Hand::high_card(card("HK"))},
      // Table sizes 1 and 2 (not reached in a game) use repeated values only.
      {"HK DK", "CK", Hand::three_of_a_kind(V('K'), card("CK"))},
      {"HK DK", "CK SK", Hand::four_of_a_kind(V('K'), card("SK"))},
      {"HK D2", "CK S2", Hand::two_pair(V('K'), V('2'), card("CK"))},
      // Flop.
      {"HA D2", "C3 S4 H5", Hand::straight(card("H5"))},
      {"HK DK", "H2 D2 S7", Hand::two_pair(V('K'), V('2'), card("DK"))},
      // Three pairs: the two highest pairs, the greatest card of all as top card.
      {"HK DK", "H5 D5 C9 S9 SA", Hand::two_pair(V('K'), V('9'), card("SA"))},
      {"SQ DQ", "CJ DJ H2 D2 H3", Hand::two_pair(V('Q'), V('J'), card("SQ"))},
      {"H2 D2", "H3 D3 C4 S4 HA", Hand::two_pair(V('4'), V('3'), card("HA"))},
      // Pair: the top card is the greatest card of all (from the selection that keeps it).
      {"H2 D2", "SA C7 D9 HJ C4", Hand::one_pair(V('2'), card("SA"))},
      {"H2 SK", "D2 C7 D9 HJ C4", Hand::one_pair(V('2'), card("SK"))},
      // Trips, quads: the top card is the greatest card of all.
      {"H9 D9", "C9 D3 S5 H7 CA", Hand::three_of_a_kind(V('9'), card("CA"))},
      {"H9 D9", "C9 S9 H2 D3 CA", Hand::four_of_a_kind(V('9'), card("CA"))},
      {"H9 D9", "C9 S9 HA DA CA", Hand::four_of_a_kind(V('9'), card("CA"))},
      {"SA D2", "H9 D9 C9 S9 H3", Hand::four_of_a_kind(V('9'), card("SA"))},
      // Full houses: two triples, or a triple and two pairs.
      {"HK DK", "CK H5 D5 C5 S2", Hand::full_house(V('K'), V('5'))},
      {"HK DK", "CK H5 D5 C2 D2", Hand::full_house(V('K'), V('5'))},
      {"H5 D5", "C5 HK DK C2 D2", Hand::full_house(V('5'), V('K'))},
      // Straights: the highest run; the top card of its highest value with the highest suit.
      {"H5 D6", "C7 S8 H9 S9 D2", Hand::straight(card("S9"))},
      {"H5 D6", "C7 S8 H9 SX HJ", Hand::straight(card("HJ"))},
      {"HA D2", "C3 S4 H5 HK DK", Hand::straight(card("H5"))},
      {"HA D2", "C3 S4 H5 C6 DK", Hand::straight(card("C6"))},
      {"HA D2", "C3 S4 H5 S5 DK", Hand::straight(card("S5"))},
      {"HA DK", "CQ SJ HX D2 C3", Hand::straight(card("HA"))},
      // Flushes beat straights; the top card is the suit's highest card.
      {"HA H2", "H3 H4 D5 H9 D9", Hand::flush(card("HA"))},
      {"H2 H7", "H3 H4 H5 S6 H9", Hand::flush(card("H9"))},
      {"C3 D4", "H2 H5 H8 HJ HK", Hand::flush(card("HK"))},
      {"S6 D9", "H2 H5 H8 HJ HK", Hand::flush(card("HK"))},
      // Straight flushes, including the wheel; a straight flush beats a straight whose top card
      // would be greater.
      {"HA H2", "H3 H4 H5 H9 D9", Hand::straight_flush(card("H5"))},
      {"SA S2", "S3 S4 S5 H6 D9", Hand::straight_flush(card("S5"))},
      {"SA S2", "S3 S4 S5 S6 D9", Hand::straight_flush(card("S6"))},
      {"H5 H6", "H7 H8 H9 S9 DX", Hand::straight_flush(card("H9"))},
      {"D8 D9", "DX DJ DQ DK SA", Hand::straight_flush(card("DK"))},
      {"HX HJ", "HQ HK HA H9 H8", Hand::straight_flush(card("HA"))},
  };
  for (const auto& ex : examples) {
    const Hand got = best(ex.hole, ex.table);
    EXPECT_EQ(got, ex.expected) << ex.hole << " | " << ex.table;
    const auto hole = cards(ex.hole);
    const auto table = cards(ex.table);
    EXPECT_EQ(naive_best_hand(all_cards_of(hole, table)), ex.expected) << ex.hole << " | " << ex.table;
  }
}

TEST(CalculateBestHand, SeatsSharingATableFlushAreEqual) {
  const char* table = "H2 H5 H8 HJ HK";
  const Hand a = best("C3 D4", table);
  const Hand b = best("S6 D9", table);
  const Hand c = best("CA DA", table);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, Hand::flush(card("HK")));
}

TEST(CalculateBestHand, InputsOutsideAGameFollowTheDefinition) {
  // A card held twice, or more than seven cards: the literal walk over the selections.
  const std::pair<const char*, const char*> inputs[] = {
      {"HA HA", ""},
      {"HA HA", "HA"},
      {"HA D2", "HA C3 S4 H5"},
      {"H9 H9", "H9 D9 C9 S9 H3"},
      {"HK DK", "CK SK HQ DQ CQ SQ"},
      {"H2 H3", "H4 H5 H6 H7 H8 H9 HX"},
  };
  for (const auto& [hole_text, table_text] : inputs) {
    const auto hole = cards(hole_text);
    const auto table = cards(table_text);
    EXPECT_EQ(calculate_best_hand({hole[0], hole[1]}, table), naive_best_hand(all_cards_of(hole, table)))
        << hole_text << " | " << table_text;
  }
}

// ---------------------------------------------------------------------------------------------
// Equivalence with the naive reference.

TEST(Equivalence, CalculateHandOnAllSmallGroups) {
  // Every group of one to four distinct cards.
  std::array<Card, 4> g{};
  int groups = 0;
  for (int a = 0; a < 52; ++a) {
    g[0] = Card::from_index(a);
    ASSERT_EQ(calculate_hand(std::span<const Card>(g.data(), 1)), naive_calculate_hand(std::span<const Card>(g.data(), 1)));
    for (int b = a + 1; b < 52; ++b) {
      g[1] = Card::from_index(b);
      ASSERT_EQ(calculate_hand(std::span<const Card>(g.data(), 2)), naive_calculate_hand(std::span<const Card>(g.data(), 2)));
      for (int c = b + 1; c < 52; ++c) {
        g[2] = Card::from_index(c);
        ASSERT_EQ(calculate_hand(std::span<const Card>(g.data(), 3)), naive_calculate_hand(std::span<const Card>(g.data(), 3)));
        for (int d = c + 1; d < 52; ++d) {
          g[3] = Card::from_index(d);
          ASSERT_EQ(calculate_hand(g), naive_calculate_hand(g)) << text_of(g);
          ++groups;
        }
      }
    }
  }
  EXPECT_EQ(groups, 270725);
}

TEST(Equivalence, AllFiveCardHands) {
  // Every five-card hand, as two hole cards plus a three-card flop; also checks calculate_hand
  // against the literal steps and the standard category frequencies.
  const NaiveMemo& memo = NaiveMemo::get();
  std::array<std::uint64_t, 10> per_rank{};
  std::uint32_t rank = 0;
  std::array<Card, 5> g{};
  for (int e = 4; e < 52; ++e)
    for (int d = 3; d < e; ++d)
      for (int c = 2; c < d; ++c)
        for (int b = 1; b < c; ++b)
          for (int a = 0; a < b; ++a, ++rank) {
            g = {Card::from_index(a), Card::from_index(b), Card::from_index(c),
                 Card::from_index(d), Card::from_index(e)};
            const Hand& expected = memo.at(rank);
            // Hole cards: the two highest; table: the three others.
            const Hand fast = calculate_best_hand({g[4], g[3]}, std::span<const Card>(g.data(), 3));
            if (fast != expected || calculate_hand(g) != expected) {
              FAIL() << text_of(g) << ": fast " << describe(fast) << ", calculate_hand "
                     << describe(calculate_hand(g)) << ", naive " << describe(expected);
            }
            ++per_rank[static_cast<std::size_t>(expected.rank())];
          }
  EXPECT_EQ(rank, 2598960U);
  const std::array<std::uint64_t, 10> expected{0,     1302540, 1098240, 123552, 54912,
                                               10200, 5108,    3744,    624,    40};
  EXPECT_EQ(per_rank, expected);
}

TEST(Equivalence, HoleCardPositionDoesNotMatter) {
  // The five-card hands again, with every choice of the two hole cards, on a sample.
  SeededRng rng{1};
  const int samples = kSanitized ? 20000 : 200000;
  for (int i = 0; i < samples; ++i) {
    const auto g = rng.deal<5>();
    const Hand expected = naive_calculate_hand(g);
    for (std::size_t x = 0; x < 5; ++x) {
      for (std::size_t y = 0; y < 5; ++y) {
        if (x == y) continue;
        std::array<Card, 3> table{};
        std::size_t t = 0;
        for (std::size_t z = 0; z < 5; ++z) {
          if (z != x && z != y) table[t++] = g[z];
        }
        ASSERT_EQ(calculate_best_hand({g[x], g[y]}, table), expected) << text_of(g);
      }
    }
  }
}

TEST(Equivalence, AllTwoThreeAndFourCardInputs) {
  // Hole cards only, and tables of one and two cards.
  for (int a = 0; a < 52; ++a)
    for (int b = 0; b < 52; ++b) {
      if (a == b) continue;
      const std::array<Card, 2> hole{Card::from_index(a), Card::from_index(b)};
      ASSERT_EQ(calculate_best_hand(hole, {}), naive_best_hand(hole));
      for (int c = 0; c < 52; ++c) {
        if (c == a || c == b) continue;
        const std::array<Card, 1> t1{Card::from_index(c)};
        ASSERT_EQ(calculate_best_hand(hole, t1), naive_best_hand(all_cards_of(hole, t1)));
        if (a > b) continue;  // the four-card inputs once per hole pair
        for (int d = c + 1; d < 52; ++d) {
          if (d == a || d == b) continue;
          const std::array<Card, 2> t2{Card::from_index(c), Card::from_index(d)};
          const std::array<Card, 4> all{t2[0], t2[1], hole[0], hole[1]};
          ASSERT_EQ(calculate_best_hand(hole, t2), naive_best_hand(all));
        }
      }
    }
}

TEST(Equivalence, SixCardHands) {
  // Release: every one of the 20,358,520 six-card hands. Sanitizer builds: a random sample.
  const NaiveMemo& memo = NaiveMemo::get();
  std::array<std::uint64_t, 10> per_rank{};
  std::uint64_t count = 0;
  auto check = [&](const std::array<Card, 6>& g) {
    const Hand expected = memo.best(g);
    const Hand fast = calculate_best_hand({g[4], g[5]}, std::span<const Card>(g.data(), 4));
    if (fast != expected) {
      ADD_FAILURE() << text_of(g) << ": fast " << describe(fast) << ", naive " << describe(expected);
      return false;
    }
    ++per_rank[static_cast<std::size_t>(expected.rank())];
    ++count;
    return true;
  };
  if (!kSanitized) {
    std::array<Card, 6> g{};
    for (int f = 5; f < 52; ++f)
      for (int e = 4; e < f; ++e)
        for (int d = 3; d < e; ++d)
          for (int c = 2; c < d; ++c)
            for (int b = 1; b < c; ++b)
              for (int a = 0; a < b; ++a) {
                // Hole cards: two of the cards spread across the order.
                g = {Card::from_index(a), Card::from_index(c), Card::from_index(e),
                     Card::from_index(f), Card::from_index(b), Card::from_index(d)};
                if (!check(g)) return;
              }
    EXPECT_EQ(count, 20358520U);
    // Standard six-card category frequencies.
    const std::array<std::uint64_t, 10> expected{0,      6612900, 9730740, 2532816, 732160,
                                                 361620, 205792,  165984,  14664,   1844};
    EXPECT_EQ(per_rank, expected);
  } else {
    SeededRng rng{6};
    for (int i = 0; i < 200000; ++i) {
      if (!check(rng.deal<6>())) return;
    }
    for (std::size_t r = 1; r <= 9; ++r) EXPECT_GT(per_rank[r], 0U) << "rank " << r;
  }
}

TEST(Equivalence, SevenCardHandsRandomSample) {
  const NaiveMemo& memo = NaiveMemo::get();
  SeededRng rng{7};
  std::array<std::uint64_t, 10> per_rank{};
  const int samples = kSanitized ? 200000 : 4000000;
  for (int i = 0; i < samples; ++i) {
    const auto g = rng.deal<7>();
    const Hand expected = memo.best(g);
    const Hand fast = calculate_best_hand({g[5], g[6]}, std::span<const Card>(g.data(), 5));
    if (fast != expected) {
      FAIL() << text_of(g) << ": fast " << describe(fast) << ", naive " << describe(expected);
    }
    ++per_rank[static_cast<std::size_t>(expected.rank())];
  }
  for (std::size_t r = 1; r <= 9; ++r) EXPECT_GT(per_rank[r], 0U) << "rank " << r;
}

TEST(Equivalence, SevenCardHandsWithStraightsAndFlushes) {
  // A sample biased towards the rare categories: cards from two suits and a narrow value band,
  // where straights, flushes, straight flushes (wheel included) and full houses crowd together.
  const NaiveMemo& memo = NaiveMemo::get();
  SeededRng rng{8};
  std::array<std::uint64_t, 10> per_rank{};
  const int samples = kSanitized ? 50000 : 1000000;
  for (int i = 0; i < samples; ++i) {
    const int low = static_cast<int>(rng.next() % 7);  // value bits low..low+6, ace wraps low
    std::array<int, 28> pool{};
    std::size_t n = 0;
    const int suit_a = static_cast<int>(rng.next() % 4);
    const int suit_b = static_cast<int>(rng.next() % 4);
    for (int v = low; v < low + 7; ++v) {
      const int vbit = (v + 12) % 13;  // low 0 covers Ace, Two, ..., Six
      for (int s = 0; s < 4; ++s) {
        if (s == suit_a || s == suit_b || rng.next() % 4 == 0) pool[n++] = vbit * 4 + s;
      }
    }
    if (n < 7) continue;
    std::array<Card, 7> g{};
    for (std::size_t j = 0; j < 7; ++j) {
      const std::size_t k = j + rng.next() % (n - j);
      std::swap(pool[j], pool[k]);
      g[j] = Card::from_index(pool[j]);
    }
    const Hand expected = memo.best(g);
    const Hand fast = calculate_best_hand({g[0], g[1]}, std::span<const Card>(g.data() + 2, 5));
    if (fast != expected) {
      FAIL() << text_of(g) << ": fast " << describe(fast) << ", naive " << describe(expected);
    }
    ++per_rank[static_cast<std::size_t>(expected.rank())];
  }
  // Seven cards from seven values leave no HighCard; every other category shows up.
  for (std::size_t r = 2; r <= 9; ++r) EXPECT_GT(per_rank[r], 0U) << "rank " << r;
}

TEST(Equivalence, NaiveUnmemoizedAndArrangementWalkAgree) {
  // The memo-free reference and the definition's own walk over ordered arrangements agree
  // with the fast evaluator on smaller samples of every table size.
  SeededRng rng{9};
  const int samples = kSanitized ? 60 : 600;
  for (int i = 0; i < samples; ++i) {
    const auto g = rng.deal<7>();
    for (std::size_t table_size : {0U, 1U, 2U, 3U, 4U, 5U}) {
      const std::span<const Card> table(g.data() + 2, table_size);
      const std::array<Card, 2> hole{g[0], g[1]};
      const auto all = all_cards_of(hole, table);
      const Hand fast = calculate_best_hand(hole, table);
      ASSERT_EQ(fast, naive_best_hand(all)) << text_of(all);
      ASSERT_EQ(fast, naive_best_over_arrangements(all)) << text_of(all);
    }
  }
  const int memo_samples = kSanitized ? 20000 : 300000;
  const NaiveMemo& memo = NaiveMemo::get();
  for (int i = 0; i < memo_samples; ++i) {
    const auto g = rng.deal<7>();
    ASSERT_EQ(memo.best(g), naive_best_hand(g)) << text_of(g);
  }
}

TEST(Equivalence, AllSevenCardCategoryFrequencies) {
  // Every one of the 133,784,560 seven-card hands: the categories of the fast evaluator have
  // the standard frequencies. Release builds only (too slow under the sanitizers).
  if (kSanitized) GTEST_SKIP() << "exhaustive seven-card run skipped under sanitizers";
  std::array<std::uint64_t, 10> per_rank{};
  std::array<Card, 5> t{};
  for (int g7 = 6; g7 < 52; ++g7)
    for (int g6 = 5; g6 < g7; ++g6) {
      const std::array<Card, 2> hole{Card::from_index(g6), Card::from_index(g7)};
      for (int e = 4; e < g6; ++e)
        for (int d = 3; d < e; ++d)
          for (int c = 2; c < d; ++c)
            for (int b = 1; b < c; ++b)
              for (int a = 0; a < b; ++a) {
                t = {Card::from_index(a), Card::from_index(b), Card::from_index(c),
                     Card::from_index(d), Card::from_index(e)};
                ++per_rank[static_cast<std::size_t>(calculate_best_hand(hole, t).rank())];
              }
    }
  const std::array<std::uint64_t, 10> expected{0,       23294460, 58627800, 31433400, 6461620,
                                               6180020, 4047644,  3473184,  224848,   41584};
  EXPECT_EQ(per_rank, expected);
}

// ---------------------------------------------------------------------------------------------
// The total order.

// Literal comparison by the table of hand fields: rank, then the category's fields in order.
int literal_compare(const Hand& a, const Hand& b) {
  auto cmp = [](int x, int y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(static_cast<int>(a.rank()), static_cast<int>(b.rank()))) return c;
  auto value = [](std::optional<CardValue> v) { return v ? static_cast<int>(*v) : -1; };
  auto top = [](std::optional<Card> c) { return c ? c->index() : -1; };
  switch (a.rank()) {
    case HandRank::HighCard:
    case HandRank::Straight:
    case HandRank::Flush:
    case HandRank::StraightFlush:
      return cmp(top(a.top_card()), top(b.top_card()));
    case HandRank::OnePair:
    case HandRank::ThreeOfAKind:
    case HandRank::FourOfAKind:
      if (int c = cmp(value(a.first_value()), value(b.first_value()))) return c;
      return cmp(top(a.top_card()), top(b.top_card()));
    case HandRank::TwoPair:
      if (int c = cmp(value(a.first_value()), value(b.first_value()))) return c;
      if (int c = cmp(value(a.second_value()), value(b.second_value()))) return c;
      return cmp(top(a.top_card()), top(b.top_card()));
    case HandRank::FullHouse:
      if (int c = cmp(value(a.first_value()), value(b.first_value()))) return c;
      return cmp(value(a.second_value()), value(b.second_value()));
  }
  return 0;
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(HandOrder, TotalOrderProperties) {
  SeededRng rng{10};
  std::vector<Hand> hands;
  const int count = kSanitized ? 3000 : 20000;
  for (int i = 0; i < count; ++i) {
    // Mix of table sizes, with many equal and near-equal hands.
    const auto g = rng.deal<7>();
    const std::size_t table_size = std::array<std::size_t, 4>{0, 3, 4, 5}[rng.next() % 4];
    hands.push_back(calculate_best_hand({g[0], g[1]}, std::span<const Card>(g.data() + 2, table_size)));
  }
  int equal_pairs = 0;
  for (std::size_t i = 0; i < hands.size(); ++i) {
    const Hand& a = hands[i];
    ASSERT_EQ(a <=> a, std::strong_ordering::equal);
    for (std::size_t step : {1U, 7U, 101U}) {
      const Hand& b = hands[(i + step) % hands.size()];
      const Hand& c = hands[(i + 2 * step + 3) % hands.size()];
      const int ab = sign(a <=> b);
      ASSERT_EQ(ab, -sign(b <=> a));                    // antisymmetry
      ASSERT_EQ(ab, literal_compare(a, b));             // the order of the table
      ASSERT_EQ(a == b, ab == 0);
      if (ab == 0) {                                    // equal => identical
        ++equal_pairs;
        ASSERT_EQ(a.rank(), b.rank());
        ASSERT_EQ(a.first_value(), b.first_value());
        ASSERT_EQ(a.second_value(), b.second_value());
        ASSERT_EQ(a.top_card(), b.top_card());
      }
      if (a <= b && b <= c) {  // transitivity
        ASSERT_LE(a, c);
      }
    }
  }
  EXPECT_GT(equal_pairs, 0);
}

TEST(HandOrder, FieldsPerCategory) {
  EXPECT_FALSE(Hand::full_house(V('8'), V('2')).top_card().has_value());
  EXPECT_FALSE(Hand::flush(card("HK")).first_value().has_value());
  EXPECT_EQ(Hand::two_pair(V('K'), V('2'), card("DK")).second_value(), V('2'));
  EXPECT_EQ(Hand::four_of_a_kind(V('9'), card("HA")).top_card(), card("HA"));
}

}  // namespace
