#include "tables/tablesim_hand.hpp"

#include <algorithm>
#include <utility>

#include "game/game_state.hpp"
#include "rules/deck.hpp"
#include "rules/internal_error.hpp"

namespace tablesim::tables {
namespace {

Street street_of(BettingRound::Variant variant) noexcept {
  switch (variant) {
    case BettingRound::Variant::Preflop:
      return Street::Preflop;
    case BettingRound::Variant::Flop:
      return Street::Flop;
    case BettingRound::Variant::Turn:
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

void copy_board(const BettingRound& round, TableState& state) noexcept {
  const std::span<const Card> cards = round.table_cards();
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
  ids_ = ids.first(stacks.size());
  const BettingRound& round = *round_;

  state.seat_count = static_cast<std::uint8_t>(stacks.size());
  state.finished = false;
  state.street = Street::Preflop;
  state.board_size = 0;
  state.pot = round.pot();
  state.bet_level = round.expected_bet();
  state.minimum_bet = round.minimum_bet();
  for (RoundLog& log : state.history) log.clear();
  const Playlist<DealtPlayer>& playlist = round.playlist();
  for (std::size_t i = 0; i < playlist.in_play_size(); ++i) {
    const DealtPlayer& seat = playlist.in_play(i);
    SeatState& out = state.seats[playlist.position_in_play(i)];
    out.stack = seat.remaining_balance;
    out.committed = seat.committed_balance;
    out.folded = false;
    out.hole = seat.hand;
  }
  state.actor = static_cast<std::uint8_t>(playlist.position_in_play(0));
}

Move TablesimHand::apply(Action action, TableState& state) {
  BettingRound& round = *round_;
  const std::size_t street = static_cast<std::size_t>(state.street);
  const std::uint8_t actor = state.actor;
  round.update_state(action);

  const ActionHistory& applied = round.histories()[street].back();
  const Move move = move_of(applied.action);
  state.history[street].add(actor, move, applied.action.amount());
  // Only the actor's chips move, and the pot is the sum of everything committed.
  SeatState& seat = state.seats[actor];
  const std::uint64_t paid = round.pot() - state.pot;
  seat.stack -= paid;
  seat.committed += paid;
  seat.folded = move == Move::Fold;
  state.pot = round.pot();
  state.bet_level = round.expected_bet();

  if (round.is_finished()) {
    state.finished = true;
    state.actor = kNoSeat;
    copy_board(round, state);
    for (std::size_t i = 0; i < state.seat_count; ++i) state.seats[i].committed = 0;
    // The seats still in play come back with their final balances; folded seats keep theirs.
    for (const DealtPlayer& player : round.players()) {
      const auto found = std::find(ids_.begin(), ids_.end(), player.player_id);
      if (found == ids_.end()) throw InternalError("A finished hand returned an unknown seat");
      state.seats[static_cast<std::size_t>(found - ids_.begin())].stack = player.remaining_balance;
    }
    return move;
  }

  const Street now = street_of(round.variant());
  if (now != state.street) {
    state.street = now;
    copy_board(round, state);
  }
  state.actor = static_cast<std::uint8_t>(round.playlist().position_in_play(0));
  return move;
}

void TablesimHand::action_texts(std::vector<std::string>& texts) const {
  for (const RoundHistory& round : round_->histories()) {
    for (const ActionHistory& entry : round) texts.push_back(entry.action.to_string());
  }
}

}  // namespace tablesim::tables
