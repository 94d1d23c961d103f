/*
 * Plays one hand through the engine's BatchHand and keeps a TableState in step with it. deal()
 * resets the engine hand and copies every seat into the state. Each apply() then forwards one
 * action and updates only what that action can change: the actor's chips, the pot, the bet level,
 * the street and the board. When the hand ends, apply() rewrites every stack with its final
 * balance. apply() needs a preceding deal() and a running hand; action_texts() reads the actions
 * kept since the last deal().
 */
#include "tables/tablesim_hand.hpp"

#include <algorithm>

#include "rules/deck.hpp"

namespace tablesim::tables {
namespace {

// Any variant other than Preflop, Flop or Turn is reported as River.
Street street_of(RoundVariant variant) noexcept {
  switch (variant) {
    case RoundVariant::Preflop:
      return Street::Preflop;
    case RoundVariant::Flop:
      return Street::Flop;
    case RoundVariant::Turn:
      return Street::Turn;
    default:
      return Street::River;
  }
}

// Any kind other than Raise or Call reads as Fold.
Move move_of(const Action& action) noexcept {
  switch (action.kind()) {
    case Action::Kind::Raise:
      return Move::Raise;
    case Action::Kind::Call:
      return Move::Call;
    default:
      return Move::Fold;
  }
}

// Only the first board_size entries of state.board are meaningful; later entries are left as they
// were, and `cards` must fit in the array.
void copy_board(std::span<const Card> cards, TableState& state) noexcept {
  state.board_size = static_cast<std::uint8_t>(cards.size());
  std::copy(cards.begin(), cards.end(), state.board.begin());
}

}  // namespace

void TablesimHand::deal(std::span<const std::uint64_t> stacks, std::uint64_t minimum_bet,
                        std::uint64_t seed, TableState& state) {
  // Cleared first, so that action_texts() covers this hand only.
  applied_.clear();
  hand_.deal(DealRng::from_seed(seed), stacks, minimum_bet);

  state.seat_count = static_cast<std::uint8_t>(hand_.seat_count());
  state.finished = false;
  state.street = Street::Preflop;
  state.board_size = 0;
  state.pot = hand_.pot();
  state.bet_level = hand_.expected_bet();
  state.minimum_bet = hand_.minimum_bet();
  // The state is reused from hand to hand, so the logs of every street are emptied, not just the
  // preflop one.
  for (RoundLog& log : state.history) log.clear();
  for (std::size_t i = 0; i < hand_.seat_count(); ++i) {
    const BatchHand::Seat& seat = hand_.seat(i);
    SeatState& out = state.seats[i];
    out.stack = seat.remaining_balance;
    out.committed = seat.committed_balance;
    out.folded = false;
    out.hole = seat.hand;
  }
  state.actor = static_cast<std::uint8_t>(hand_.seat_to_act());
}

Move TablesimHand::apply(Action action, TableState& state) {
  const std::size_t street = static_cast<std::size_t>(state.street);
  const std::uint8_t actor = state.actor;
  // Room for the record first, so that a failure changes nothing.
  if (keep_actions_ && applied_.size() == applied_.capacity()) {
    applied_.reserve(2 * applied_.size() + 32);
  }
  // The engine returns the action it actually applied, which need not equal `action`; the record,
  // the history and the move all use that returned value.
  const Action applied = hand_.act(action);
  if (keep_actions_) applied_.push_back(applied);

  const Move move = move_of(applied);
  state.history[street].add(actor, move, applied.amount());
  // Only the actor's chips move, and the pot is the sum of everything committed.
  SeatState& seat = state.seats[actor];
  // The chips the actor put in are the growth of the pot: for example, a pot of 30 that becomes 40
  // after a call means the actor paid 10, so its stack drops by 10 and its committed rises by 10.
  // A fold pays 0.
  const std::uint64_t paid = hand_.pot() - state.pot;
  seat.stack -= paid;
  seat.committed += paid;
  seat.folded = move == Move::Fold;
  state.pot = hand_.pot();
  state.bet_level = hand_.expected_bet();

  if (hand_.is_finished()) {
    state.finished = true;
    state.actor = kNoSeat;
    copy_board(hand_.table_cards(), state);
    // Every seat's remaining balance is its final balance: the payout went to the seats still
    // in play, folded seats keep theirs.
    for (std::size_t i = 0; i < state.seat_count; ++i) {
      // Committed chips are cleared because the payout has already been settled into the remaining
      // balances.
      state.seats[i].committed = 0;
      state.seats[i].stack = hand_.seat(i).remaining_balance;
    }
    return move;
  }

  // The board is copied only when the street changes, since it stays the same within a street.
  const Street now = street_of(hand_.variant());
  if (now != state.street) {
    state.street = now;
    copy_board(hand_.table_cards(), state);
  }
  state.actor = static_cast<std::uint8_t>(hand_.seat_to_act());
  return move;
}

void TablesimHand::action_texts(std::vector<std::string>& texts) const {
  for (const Action& action : applied_) texts.push_back(action.to_string());
}

}  // namespace tablesim::tables
