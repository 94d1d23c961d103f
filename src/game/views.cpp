/*
 * Builds the read-only views of a running betting round: the Environment handed to the seat to
 * act, and the list of seats.
 */
#include "game/game_state.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {

Environment BettingRound::get_environment() const {
  Environment environment;
  get_environment(environment);
  return environment;
}

void BettingRound::get_environment(Environment& environment) const {
  if (is_finished()) throw InternalError("A finished game has no seat to act");
  if (playlist_.queue_size() == 0) throw InternalError("There must always be at least one player");

  environment.table_cards = table_cards_;
  environment.current_player = playlist_.queue_at(0);
  // The front of the queue is the seat to act and goes into current_player, so the other seats are
  // in-play positions 1 onward, one fewer than are in play.
  environment.player_states = SeatStates(seat_ids_, playlist_.in_play_size() - 1);
  for (std::size_t i = 1; i < playlist_.in_play_size(); ++i) {
    environment.player_states.push_back(playlist_.position_in_play(i), playlist_.in_play(i));
  }
  environment.game_history = history_.snapshot();
  environment.pot = pot_;
  environment.minimum_bet = minimum_bet_;
  environment.expected_bet = expected_bet_;
}

std::vector<DealtPlayer> BettingRound::get_players() const {
  std::vector<DealtPlayer> players;
  // Once the round is finished, the seats come from players_ rather than from the playlist.
  if (is_finished()) return players_;
  players.reserve(playlist_.in_play_size());
  for (std::size_t i = 0; i < playlist_.in_play_size(); ++i) {
    players.push_back(playlist_.in_play(i));
  }
  return players;
}

}  // namespace tablesim
