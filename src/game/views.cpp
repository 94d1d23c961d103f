#include "game/game_state.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {

Environment BettingRound::get_environment() const {
  if (is_finished()) throw InternalError("A finished game has no seat to act");
  if (playlist_.queue_size() == 0) throw InternalError("There must always be at least one player");

  Environment environment;
  environment.table_cards = table_cards_;
  environment.current_player = playlist_.queue_at(0);
  environment.player_states.reserve(playlist_.in_play_size() - 1);
  for (std::size_t i = 1; i < playlist_.in_play_size(); ++i) {
    environment.player_states.push_back(playlist_.in_play(i).make_visible());
  }
  environment.game_history = history_.snapshot();
  environment.pot = pot_;
  environment.minimum_bet = minimum_bet_;
  environment.expected_bet = expected_bet_;
  return environment;
}

std::vector<DealtPlayer> BettingRound::get_players() const {
  std::vector<DealtPlayer> players;
  if (is_finished()) return players_;
  players.reserve(playlist_.in_play_size());
  for (std::size_t i = 0; i < playlist_.in_play_size(); ++i) {
    players.push_back(playlist_.in_play(i));
  }
  return players;
}

}  // namespace tablesim
