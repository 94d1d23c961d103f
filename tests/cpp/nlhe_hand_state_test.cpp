// The standard rule set's invariants under random play: chips are conserved at every step and
// exactly at the end, every hand finishes, refused actions change nothing, and chip counts up to
// 2^64 - 1 never overflow. Which options are legal is checked against PokerKit in the Python
// suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "nlhe/hand_state.hpp"
#include "../support/nlhe_chips.hpp"

namespace tablesim::nlhe {
namespace {

using test_support::Chips;
using test_support::chips_in_play;

// Top of the chip range. Huge trials give each seat just under kMax / seats, so the stacks still
// sum to at most kMax. A raise target of kMax probes the refusal when raising is not offered.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Everything a refused action must leave unchanged: each seat's stack and bet, the pot, whose turn
// it is and how many actions are recorded. The defaulted == compares all of it field by field.
struct Snapshot {
  std::vector<std::uint64_t> stacks, bets;
  std::uint64_t pot;
  std::optional<int> actor;
  std::size_t actions;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const HandState& hand) {
  // The braces follow the field order, so the two vectors start empty and the loop below fills
  // them seat by seat.
  Snapshot s{{}, {}, hand.pot(), hand.actor(), hand.actions().size()};
  for (int seat = 0; seat < hand.seat_count(); ++seat) {
    s.stacks.push_back(hand.stack(seat));
    s.bets.push_back(hand.bet(seat));
  }
  return s;
}

// Stacks from 1 chip to near the top of the range, so that all-ins, side pots and the largest
// sums all come up.
std::vector<std::uint64_t> random_stacks(std::mt19937_64& random, int seats, bool huge) {
  std::vector<std::uint64_t> stacks;
  for (int seat = 0; seat < seats; ++seat) {
    // With huge set and 3 seats, each stack is kMax / 3 minus 0 to 999. Otherwise one draw picks a
    // cap of 20 or 2000 and the stack is 1 to that cap, never 0.
    stacks.push_back(huge ? kMax / static_cast<std::uint64_t>(seats) - random() % 1000
                          : 1 + random() % (random() % 2 ? 20 : 2000));
  }
  return stacks;
}

TEST(NlheHandState, RandomPlayConservesChipsAndFinishes) {
  // A fixed seed makes every trial, and any failure, repeat exactly.
  std::mt19937_64 random(7);
  for (int trial = 0; trial < 20000; ++trial) {
    // Tables of 2 to 10 seats.
    const int seats = 2 + static_cast<int>(random() % 9);
    const bool huge = trial % 10 == 0;
    const std::vector<std::uint64_t> stacks = random_stacks(random, seats, huge);
    // A huge hand gets a big blind of kMax / 64; the others get 1 to 20.
    const std::uint64_t big = huge ? kMax / 64 : 1 + random() % 20;
    // The first value is drawn from 0 to big inclusive.
    const Blinds blinds{random() % (big + 1), big};
    // An ante in about a third of trials, from 0 to the big blind.
    const std::uint64_t ante = random() % 3 == 0 ? random() % (big + 1) : 0;
    // The generated setup must pass check_setup before a hand is built from it.
    ASSERT_FALSE(check_setup(stacks, blinds));
    HandState hand(stacks, blinds, ante, deal_from_seed(seats, random()));
    Chips total = 0;
    for (std::uint64_t stack : stacks) total += stack;

    int steps = 0;
    while (!hand.is_finished()) {
      // The step cap turns a hand that never ends into a failure instead of an endless loop.
      ASSERT_LT(++steps, 1000) << "the hand does not finish";
      ASSERT_EQ(chips_in_play(hand), total);
      const Legal legal = hand.legal();
      // Exactly one of fold and check is offered at each turn.
      ASSERT_NE(legal.can_fold, legal.can_check);
      // Refused actions leave everything as it was.
      const Snapshot before = snapshot(hand);
      if (!legal.can_fold) {
        EXPECT_EQ(hand.act(ActionKind::Fold), Refusal::NothingToFold);
      }
      // Targets one below the minimum and one above the maximum must be refused. The guards skip a
      // probe that would wrap around 0 or kMax.
      if (legal.min_raise_to) {
        if (*legal.min_raise_to > 0) {
          EXPECT_EQ(hand.act(ActionKind::BetOrRaise, *legal.min_raise_to - 1),
                    Refusal::RaiseOutOfRange);
        }
        if (*legal.max_raise_to < kMax) {
          EXPECT_EQ(hand.act(ActionKind::BetOrRaise, *legal.max_raise_to + 1),
                    Refusal::RaiseOutOfRange);
        }
      } else {
        EXPECT_EQ(hand.act(ActionKind::BetOrRaise, kMax), Refusal::RaiseNotAllowed);
      }
      ASSERT_EQ(snapshot(hand), before);

      // Roll 0 or 1 folds when fold is offered. Otherwise a roll below 6 raises when raising is
      // offered: to the minimum on 4, the maximum on 5, and a uniform target in range on the rest.
      // Anything else checks or calls.
      const std::uint64_t roll = random() % 10;
      std::optional<Refusal> refusal;
      if (roll < 2 && legal.can_fold) {
        refusal = hand.act(ActionKind::Fold);
      } else if (roll < 6 && legal.min_raise_to) {
        const std::uint64_t span = *legal.max_raise_to - *legal.min_raise_to;
        // When span is kMax, span + 1 would wrap to 0 and the modulo would divide by zero. A raw
        // draw then covers the whole range, for example min 0 and max kMax. Since pick is at most
        // span, min plus pick never passes the maximum.
        const std::uint64_t pick = roll == 5 ? span : (span == kMax ? random() : random() % (span + 1));
        refusal = hand.act(ActionKind::BetOrRaise, *legal.min_raise_to + (roll == 4 ? 0 : pick));
      } else {
        refusal = hand.act(ActionKind::CheckOrCall);
      }
      // An action chosen from the offered options must be accepted.
      ASSERT_FALSE(refusal);
    }
    // Once the hand is finished, every action is refused as Finished.
    EXPECT_EQ(hand.act(ActionKind::CheckOrCall), Refusal::Finished);
    EXPECT_EQ(hand.pot(), 0u);
    EXPECT_EQ(chips_in_play(hand), total) << "trial " << trial;
  }
}

TEST(NlheHandState, SeededDealIsAPureFunctionOfTheSeed) {
  const Cards a = deal_from_seed(23, 99);
  const Cards b = deal_from_seed(23, 99);
  EXPECT_EQ(a.hole, b.hole);
  EXPECT_EQ(a.board, b.board);
  // 23 seats take 46 hole cards and the board adds 5, the largest table a 52-card deck can deal.
  EXPECT_FALSE(check_cards(a, 23)) << "all 51 cards are distinct";
  // A different seed must change the hole cards.
  EXPECT_NE(deal_from_seed(23, 100).hole, a.hole);
}

}  // namespace
}  // namespace tablesim::nlhe
