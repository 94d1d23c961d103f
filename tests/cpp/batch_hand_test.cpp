// BatchHand against BettingRound: the same seeds, tables and actions give the same hand after
// every action, one object playing hand after hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/seeded_rng.hpp"
#include "game/batch_hand.hpp"
#include "game/game_state.hpp"
#include "game/messages.hpp"
#include "rules/internal_error.hpp"

namespace tablesim::test_support {
namespace {

// The final balance of every seat of a finished hand, by place in the seat list.
std::vector<std::uint64_t> final_balances(const FinishedHand& hand) {
  // Seats still in the hand and folded seats each map back to their place in the seat list, and
  // together they fill every slot.
  std::vector<std::uint64_t> balances(hand.seat_count());
  for (std::size_t i = 0; i < hand.players().size(); ++i) {
    balances[hand.player_position(i)] = hand.players()[i].remaining_balance;
  }
  for (std::size_t i = 0; i < hand.folded_players().size(); ++i) {
    balances[hand.folded_position(i)] = hand.folded_players()[i].balance;
  }
  return balances;
}

void expect_same(const BettingRound& round, const BatchHand& hand) {
  ASSERT_EQ(hand.variant(), round.variant());
  ASSERT_EQ(hand.pot(), round.pot());
  ASSERT_EQ(hand.expected_bet(), round.expected_bet());
  ASSERT_TRUE(std::ranges::equal(hand.table_cards(), round.table_cards()));
  // A finished hand has no running seats, so only the final balances are compared.
  if (const FinishedHand* finished = round.finished()) {
    const std::vector<std::uint64_t> balances = final_balances(*finished);
    ASSERT_EQ(hand.seat_count(), balances.size());
    for (std::size_t i = 0; i < balances.size(); ++i) {
      ASSERT_EQ(hand.seat(i).remaining_balance, balances[i]) << "seat " << i;
    }
    return;
  }
  const RunningRound& running = *round.running();
  ASSERT_EQ(hand.seat_count(), running.seat_count());
  ASSERT_EQ(hand.has_seat_to_act(), running.has_seat_to_act());
  if (running.has_seat_to_act()) {
    // The seat to act is compared only when both sides agree that one exists.
    ASSERT_EQ(hand.seat_to_act(), running.seat_to_act_position());
  }
  for (std::size_t i = 0; i < running.seat_count(); ++i) {
    const DealtPlayer& seat = running.seat(i);
    ASSERT_EQ(hand.seat(i).remaining_balance, seat.remaining_balance) << "seat " << i;
    ASSERT_EQ(hand.seat(i).committed_balance, seat.committed_balance) << "seat " << i;
    ASSERT_EQ(hand.seat(i).share_weight, seat.share_weight) << "seat " << i;
    ASSERT_EQ(hand.seat(i).hand, seat.hand) << "seat " << i;
  }
}

// Short and uneven stacks, minimum bets from 0 and raises of any size (many refused) reach
// all-ins, split pots, refused raises and every street.
TEST(BatchHandTest, PlaysEveryHandAsTheEngineDoes) {
  // A fixed seed makes every run play the same 20000 hands.
  SeededRng rng{4242};
  BatchHand hand;
  int showdowns = 0;
  for (int number = 0; number < 20000; ++number) {
    // Every tenth hand draws its seat count from the wider range 2 + below(22), which reaches near
    // the seat limit; the other hands stay small.
    const std::size_t seats = number % 10 == 0 ? 2 + rng.below(22) : 2 + rng.below(5);
    // A minimum bet of 0 is among the values drawn.
    const std::uint64_t minimum_bet = rng.below(4);
    std::vector<std::uint64_t> balances(seats);
    std::vector<Player> players;
    for (std::size_t i = 0; i < seats; ++i) {
      // When below(4) gives 0, the stack comes from below(4) instead of below(60), so short
      // stacks, all-ins and zero stacks are common.
      balances[i] = rng.below(4) == 0 ? rng.below(4) : rng.below(60);
      players.push_back(Player{std::to_string(i), balances[i]});
    }
    // The same seed goes to both engines, so they deal the same deck.
    const std::uint64_t seed = rng.next();
    BettingRound round =
        GameState::new_with_players(DealRng::from_seed(seed), players, minimum_bet);
    // One BatchHand object plays every hand, which tests that its storage is reused correctly
    // across hands.
    hand.deal(DealRng::from_seed(seed), balances, minimum_bet);
    SCOPED_TRACE(testing::Message() << "hand " << number);
    expect_same(round, hand);
    while (!round.is_finished()) {
      // Rolls 0–1 fold, 2–5 call and 6–9 raise by below(12); many of those raises are refused.
      const std::uint64_t roll = rng.below(10);
      const Action action = roll < 2   ? Action::fold()
                            : roll < 6 ? Action::call()
                                       : Action::raise(rng.below(12));
      // The street is read before the update, because an action that closes a round adds a new
      // history entry.
      const std::size_t street = round.histories().size() - 1;
      round.update_state(action);
      const Action applied = hand.act(action);
      // The refused-raise handling must match: what BatchHand applied is compared with the last
      // entry logged for that street.
      ASSERT_EQ(applied, round.histories()[street].back().action);
      expect_same(round, hand);
    }
    // A hand that ends with five board cards counts as a showdown; requiring more than 1000 of
    // them shows that late streets are actually reached.
    showdowns += round.table_cards().size() == 5;
  }
  EXPECT_GT(showdowns, 1000);
}

TEST(BatchHandTest, RefusesWhatTheEngineRefuses) {
  BatchHand hand;
  // Returns the error text, or an empty string when the deal succeeds; it also checks that a
  // failed deal leaves a finished hand with no seats.
  const auto message = [&](std::vector<std::uint64_t> balances, std::uint64_t minimum_bet) {
    try {
      hand.deal(DealRng::from_seed(1), balances, minimum_bet);
    } catch (const InternalError& error) {
      EXPECT_TRUE(hand.is_finished());
      EXPECT_EQ(hand.seat_count(), 0u);
      return std::string(error.what());
    }
    return std::string();
  };
  // Each invalid deal must give the engine's own message: no seats, too many seats, balances that
  // overflow, and a minimum bet that overflows.
  EXPECT_EQ(message({}, 1), kNoNextItem);
  EXPECT_EQ(message(std::vector<std::uint64_t>(24, 1), 1), kTooManySeats);
  EXPECT_EQ(message({UINT64_MAX, 1}, 1), kBalancesOverflow);
  EXPECT_EQ(message({1, 1}, UINT64_MAX / 2 + 1), kMinimumBetOverflow);

  // A single seat is dealt but nobody acts; a finished hand takes no action.
  hand.deal(DealRng::from_seed(1), std::vector<std::uint64_t>{5}, 1);
  // A single seat is dealt but has no seat to act, so any action throws.
  EXPECT_FALSE(hand.has_seat_to_act());
  EXPECT_THROW(hand.act(Action::call()), InternalError);
  hand.deal(DealRng::from_seed(1), std::vector<std::uint64_t>{5, 5}, 1);
  hand.act(Action::fold());
  ASSERT_TRUE(hand.is_finished());
  // A try block is used rather than EXPECT_THROW, so that the exact message can be checked.
  try {
    hand.act(Action::call());
    FAIL();
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), kAlreadyFinished);
  }
}

}  // namespace
}  // namespace tablesim::test_support
