/*
 * Tests distribute_pot, which takes a pot, the table cards and the dealt players and returns the
 * players in the same order. The best hand gets the pot; tied hands split it by share weight,
 * rounding down. Committed balance and share weight come back cleared. A royal board makes every
 * seat tie, so the split arithmetic can be checked on its own.
 */
#include "game/pot.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tablesim {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

constexpr Card card(CardSuit suit, CardValue value) { return Card{suit, value}; }
using S = CardSuit;
using V = CardValue;

// A royal flush on the table: every seat's best hand is the table itself, so all seats tie.
const std::vector<Card> kRoyalBoard{card(S::Spades, V::Ten), card(S::Spades, V::Jack),
                                    card(S::Spades, V::Queen), card(S::Spades, V::King),
                                    card(S::Spades, V::Ace)};
// Hole cards that improve nothing on either board.
const std::array<Card, 2> kLowHands[] = {
    {card(S::Hearts, V::Two), card(S::Diamonds, V::Three)},
    {card(S::Clubs, V::Two), card(S::Hearts, V::Three)},
    {card(S::Diamonds, V::Two), card(S::Clubs, V::Three)},
};

// The weight fills both chip fields that distribute_pot must clear.
DealtPlayer seat(std::uint64_t remaining, std::uint64_t weight, std::array<Card, 2> hand) {
  return DealtPlayer{"p", remaining, weight, weight, hand};
}

TEST(DistributePot, TiedWinnersSplitByWeight) {
  struct Case {
    std::uint64_t pot;
    std::vector<std::uint64_t> weights;
    std::vector<std::uint64_t> paid;
  };
  // Each share is pot times weight over total weight, rounded down. For {101, {7, 7}}, 101 * 7 /
  // 14 = 50.5 pays 50 each. For {kMax - 1, {kMax / 2, kMax / 2, 1}}, the weights total kMax, so
  // the two large seats get just under kMax / 2 and the last gets 0.
  const Case cases[] = {
      {300, {40}, {300}},
      {300, {100, 200}, {100, 200}},
      {300, {150, 150}, {150, 150}},
      {101, {7, 7}, {50, 50}},  // the odd chip goes to nobody
      {100, {1, 1, 1}, {33, 33, 33}},
      // Weights that add up to 0: equal shares, rounded down.
      {100, {0, 0, 0}, {33, 33, 33}},
      {7, {0}, {7}},
      // Products and sums beyond 64 bits are exact.
      {kMax, {kMax, kMax}, {kMax / 2, kMax / 2}},
      {kMax, {kMax - 1, 1}, {kMax - 1, 1}},
      {kMax - 1, {kMax / 2, kMax / 2, 1}, {kMax / 2 - 1, kMax / 2 - 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pot " << c.pot);
    std::vector<DealtPlayer> players;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      // Each seat takes a different low hand, so a case may list at most three weights.
      players.push_back(seat(0, c.weights[i], kLowHands[i]));
    }
    players = distribute_pot(c.pot, kRoyalBoard, std::move(players));
    for (std::size_t i = 0; i < players.size(); ++i) {
      EXPECT_EQ(players[i].remaining_balance, c.paid[i]) << "seat " << i;
      EXPECT_EQ(players[i].committed_balance, 0u);
      EXPECT_EQ(players[i].share_weight, 0u);
    }
  }
}

TEST(DistributePot, TheBestHandTakesEverythingWhateverItsWeight) {
  const std::vector<Card> board{card(S::Hearts, V::Two), card(S::Diamonds, V::Seven),
                                card(S::Clubs, V::Nine), card(S::Spades, V::Jack),
                                card(S::Hearts, V::King)};
  const std::array<Card, 2> aces{card(S::Spades, V::Ace), card(S::Diamonds, V::Ace)};
  std::vector<DealtPlayer> players{seat(5, 500, kLowHands[1]), seat(6, 1, aces),
                                   seat(7, 900, kLowHands[2])};
  players[0].player_id = "first";
  // The pair of aces outranks both other hands, so seat 1 takes the whole 1000 despite weight 1: 6
  // + 1000 = 1006. The other seats keep their remaining chips.
  players = distribute_pot(1000, board, std::move(players));
  EXPECT_EQ(players[0].player_id, "first");  // order kept
  EXPECT_EQ(players[0].remaining_balance, 5u);
  EXPECT_EQ(players[1].remaining_balance, 1006u);
  EXPECT_EQ(players[2].remaining_balance, 7u);
  for (const DealtPlayer& player : players) {
    EXPECT_EQ(player.committed_balance, 0u);
    EXPECT_EQ(player.share_weight, 0u);
  }
}

TEST(DistributePot, WorksBeforeTheRiverAndOnEmptyLists) {
  // No table cards: the pocket pair wins.
  std::vector<DealtPlayer> players{
      seat(0, 10, kLowHands[0]), seat(0, 10, {card(S::Clubs, V::Four), card(S::Hearts, V::Four)})};
  // With no table cards, only the hole cards are ranked, and fours beat two-three.
  players = distribute_pot(20, {}, std::move(players));
  EXPECT_EQ(players[0].remaining_balance, 0u);
  EXPECT_EQ(players[1].remaining_balance, 20u);
  EXPECT_TRUE(distribute_pot(20, kRoyalBoard, std::vector<DealtPlayer>{}).empty());
}

TEST(DistributePot, ManySeatsBeyondTheInlineBuffer) {
  // Every seat has weight 1 and the pot is 2 per seat, so each tied seat must get exactly 2.
  std::vector<DealtPlayer> players(kInlineSeats + 3, seat(0, 1, kLowHands[0]));
  const std::uint64_t pot = players.size() * 2;
  players = distribute_pot(pot, kRoyalBoard, std::move(players));
  for (std::size_t i = 0; i < players.size(); ++i) EXPECT_EQ(players[i].remaining_balance, 2u) << i;
}

}  // namespace
}  // namespace tablesim
