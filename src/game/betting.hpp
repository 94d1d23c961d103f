// The betting rules of one action, of the deal and of the move to the next round, shared by
// every form of a hand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/action.hpp"
#include "game/table_cards.hpp"
#include "rules/deck.hpp"

namespace tablesim {

inline constexpr std::uint64_t kMaxChips = UINT64_MAX;

// The stage of a hand: one of the four betting rounds, or Finished. The values are the tags of
// the hand's variants, in order.
enum class RoundVariant : std::uint8_t { Preflop = 0, Flop = 1, Turn = 2, River = 3, Finished = 4 };

// The forced bet of seat `seat` of `count` at the deal: seat 0 posts twice the minimum bet, the
// last seat the minimum bet (a single seat posts twice), the others nothing. Requires
// 2 * minimum_bet <= kMaxChips.
constexpr std::uint64_t forced_bet(std::size_t seat, std::size_t count,
                                   std::uint64_t minimum_bet) noexcept {
  const std::uint64_t factor = seat == 0 ? 2 : (seat + 1 == count ? 1 : 0);
  return minimum_bet * factor;
}

// Posts a seat's forced bet at the deal: out of `balance` it pays what it can of `bet`, which
// becomes its committed balance and its share weight. `Seat` has remaining_balance,
// committed_balance and share_weight.
template <class Seat>
constexpr void post_forced_bet(Seat& seat, std::uint64_t balance, std::uint64_t bet) noexcept {
  const std::uint64_t posted = std::min(bet, balance);
  seat.remaining_balance = balance - posted;
  seat.committed_balance = posted;
  seat.share_weight = posted;
}

// What the seat to act's action does to the hand, worked out before anything changes.
struct ActionOutcome {
  Action applied = Action::fold();  // as applied: a refused raise is a fold
  std::uint64_t chips = 0;          // moved from the seat into the pot
  bool raised = false;              // an accepted raise: everybody in play acts again
  bool keep = false;                // the seat stays in play
  bool hand_ends = false;
  bool round_ends = false;  // the betting round ends and the hand goes on
};

// The outcome of `action` for a seat with `committed` chips in the pot and `remaining` behind,
// at bet level `expected_bet`, with `in_play` seats in play of which `queue` (the seat to act
// among them, so at least 1) are queued in round `variant`. A raise that is smaller than
// minimum_bet, would lift the bet level past kMaxChips, or that the seat cannot pay is applied as
// a fold; a call pays what the seat can of the gap to the bet level.
constexpr ActionOutcome resolve_action(Action action, std::uint64_t expected_bet,
                                       std::uint64_t minimum_bet, std::uint64_t committed,
                                       std::uint64_t remaining, std::size_t in_play,
                                       std::size_t queue, RoundVariant variant) noexcept {
  ActionOutcome outcome;
  outcome.applied = action;
  switch (action.kind()) {
    case Action::Kind::Fold:
      break;
    case Action::Kind::Call:
      outcome.chips = std::min(expected_bet - committed, remaining);
      break;
    case Action::Kind::Raise: {
      const std::uint64_t amount = action.amount();
      outcome.raised = amount >= minimum_bet && amount <= kMaxChips - expected_bet &&
                       expected_bet + amount - committed <= remaining;
      if (outcome.raised) {
        outcome.chips = expected_bet + amount - committed;
      } else {
        outcome.applied = Action::fold();
      }
      break;
    }
  }
  outcome.keep = outcome.applied.kind() != Action::Kind::Fold;
  const std::size_t in_play_after = in_play - (outcome.keep ? 0 : 1);
  // An accepted raise requeues everybody in play; otherwise the actor leaves the queue.
  const std::size_t queue_after = outcome.raised ? in_play_after : queue - 1;
  outcome.hand_ends = in_play_after <= 1 || (queue_after == 0 && variant == RoundVariant::River);
  outcome.round_ends = !outcome.hand_ends && queue_after == 0;
  return outcome;
}

// Moves the chips of `outcome` from `seat` (a type with remaining_balance, committed_balance and
// share_weight) into `pot`, lifting `expected_bet` on a raise. A call that brings the seat level
// with the bet level from below sets its share weight to the pot before the call; a raise sets
// it to the pot after the raise.
template <class Seat>
constexpr void pay_action(const ActionOutcome& outcome, Seat& seat, std::uint64_t& pot,
                          std::uint64_t& expected_bet) noexcept {
  if (outcome.applied.kind() == Action::Kind::Call) {
    if (seat.committed_balance != expected_bet) seat.share_weight = pot;
    seat.remaining_balance -= outcome.chips;
    seat.committed_balance += outcome.chips;
    pot += outcome.chips;
  } else if (outcome.raised) {
    expected_bet += outcome.applied.amount();
    seat.remaining_balance -= outcome.chips;
    seat.committed_balance = expected_bet;
    pot += outcome.chips;
    seat.share_weight = pot;
  }
}

// Deals the next round's table cards from `deck` (three for the flop, then one) and moves
// `variant` on to that round. Requires Preflop, Flop or Turn, and the cards left in the deck.
inline void deal_next_round_cards(RoundVariant& variant, TableCards& table_cards, Deck& deck) {
  if (variant == RoundVariant::Preflop) {
    for (Card card : deck.draw_n<3>()) table_cards.push_back(card);
    variant = RoundVariant::Flop;
  } else {
    table_cards.push_back(deck.draw());
    variant = variant == RoundVariant::Flop ? RoundVariant::Turn : RoundVariant::River;
  }
}

}  // namespace tablesim
