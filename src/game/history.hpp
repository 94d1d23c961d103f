#pragma once

#include <string>
#include <vector>

#include "game/action.hpp"

namespace tablesim {

// One applied action: the action as the game applied it (a rejected raise is recorded as a
// fold) and a copy of the acting seat's identifier.
struct ActionHistory {
  Action action;
  std::string player_id;

  friend bool operator==(const ActionHistory&, const ActionHistory&) = default;
};

// The actions of one betting round, in the order applied.
using RoundHistory = std::vector<ActionHistory>;

}  // namespace tablesim
