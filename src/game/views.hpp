// What a running hand shows the seat to act.
#pragma once

#include <cstdint>

#include "game/history.hpp"
#include "game/player.hpp"
#include "game/seat_states.hpp"
#include "game/table_cards.hpp"

namespace tablesim {

// What the seat to act may see. Its cards, seats and balances are its own copies; its history
// shares the hand's append-only storage (see HandHistory), so it never shows later actions and
// stays valid after the hand is gone. Building one changes nothing in the game.
struct Environment {
  TableCards table_cards;        // 0, 3, 4 or 5, in the order dealt
  DealtPlayer current_player;    // the seat to act, hole cards included
  SeatStates player_states;      // the other seats in play, in turn order
  HistorySnapshot game_history;  // one list per round so far, shared, read-only
  std::uint64_t pot = 0;
  std::uint64_t minimum_bet = 0;
  std::uint64_t expected_bet = 0;

  friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace tablesim
