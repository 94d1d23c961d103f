#pragma once

#include <cstdint>
#include <vector>

#include "game/history.hpp"
#include "game/player.hpp"
#include "rules/card.hpp"

namespace tablesim {

// What the seat to act may see: an independent copy that refers to nothing in the game.
struct Environment {
  std::vector<Card> table_cards;                  // 0, 3, 4 or 5, in the order dealt
  DealtPlayer current_player;                     // the seat to act, hole cards included
  std::vector<DealtPlayerVisible> player_states;  // the other seats in play, in turn order
  std::vector<RoundHistory> game_history;         // one list per betting round so far
  std::uint64_t pot = 0;
  std::uint64_t minimum_bet = 0;
  std::uint64_t expected_bet = 0;

  friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace tablesim
