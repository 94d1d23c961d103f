#include "tables/tablesim_hand.hpp"

#include <algorithm>
#include <utility>

#include "game/game_state.hpp"
#include "rules/deck.hpp"

namespace tablesim::tables {
namespace {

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

void copy_board(std::span<const Card> cards, TableState& state) noexcept {
  state.board_size = static_cast<std::uint8_t>(cards.size());
  std::copy(cards.begin(), cards.end(), state.board.begin());
}

}  // namespace

void TablesimHand::deal(std::span<const std::uint64_t> stacks, std::span<const std::string> ids,
                        std::uint64_t minimum_bet, std::uint64_t seed, TableState& state) {
  std::vector<Player> players;
  players.reserve(stacks.size());
  for (std::size_t i = 0; i < stacks.size(); ++i) players.push_back(Player{ids[i], stacks[i]});
  round_.emplace(
      GameState::new_with_players(DealRng::from_seed(seed), std::move(players), minimum_bet));
  const RunningRound& round = *round_->running();

  state.seat_count = static_cast<std::uint8_t>(round.seat_count());
  state.finished = false;
  state.street = Street::Preflop;
  state.board_size = 0;
  state.pot = round.pot();
  state.bet_level = round.expected_bet();
  state.minimum_bet = round.minimum_bet();
  for (RoundLog& log : state.history) log.clear();
  for (std::size_t i = 0; i < round.seat_count(); ++i) {
    const DealtPlayer& seat = round.seat(i);
    SeatState& out = state.seats[i];
    out.stack = seat.remaining_balance;
    out.committed = seat.committed_balance;
    out.folded = false;
    out.hole = seat.hand;
  }
  state.actor = static_cast<std::uint8_t>(round.seat_to_act_position());
}

Move TablesimHand::apply(Action action, TableState& state) {
  BettingRound& hand = *round_;
  const std::size_t street = static_cast<std::size_t>(state.street);
  const std::uint8_t actor = state.actor;
  hand.update_state(action);

  const ActionHistory& applied = hand.histories()[street].back();
  const Move move = move_of(applied.action);
  state.history[street].add(actor, move, applied.action.amount());
  // Only the actor's chips move, and the pot is the sum of everything committed.
  SeatState& seat = state.seats[actor];
  const std::uint64_t paid = hand.pot() - state.pot;
  seat.stack -= paid;
  seat.committed += paid;
  seat.folded = move == Move::Fold;
  state.pot = hand.pot();
  state.bet_level = hand.expected_bet();

  if (const FinishedHand* finished = hand.finished()) {
    state.finished = true;
    state.actor = kNoSeat;
    copy_board(finished->table_cards(), state);
    for (std::size_t i = 0; i < state.seat_count; ++i) state.seats[i].committed = 0;
    // The seats still in play come back with their final balances; folded seats keep theirs.
    for (std::size_t i = 0; i < finished->players().size(); ++i) {
      state.seats[finished->player_position(i)].stack = finished->players()[i].remaining_balance;
    }
    return move;
  }

  const RunningRound& round = *hand.running();
  const Street now = street_of(round.variant());
  if (now != state.street) {
    state.street = now;
    copy_board(round.table_cards(), state);
  }
  state.actor = static_cast<std::uint8_t>(round.seat_to_act_position());
  return move;
}

void TablesimHand::action_texts(std::vector<std::string>& texts) const {
  for (const RoundHistory& round : round_->histories()) {
    for (const ActionHistory& entry : round) texts.push_back(entry.action.to_string());
  }
}

}  // namespace tablesim::tables
