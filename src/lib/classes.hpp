// The module's six classes, and the conversions between engine values and their instances.
#pragma once

#include <Python.h>

#include "game/game_state.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "game/views.hpp"
#include "py_ref.hpp"

namespace tablesim::py {

// The six classes, in registration order. Each is created from its type specification on the
// first call and kept for the life of the process; throws ErrorAlreadySet if creation fails.
PyTypeObject* player_info_class();
PyTypeObject* game_class();
PyTypeObject* dealt_player_class();
PyTypeObject* dealt_player_visible_class();
PyTypeObject* action_history_class();
PyTypeObject* environment_class();

// Engine values to new value objects, each holding its own copy.
PyRef new_player_info(Player player);
PyRef new_dealt_player(const DealtPlayer& player);
PyRef new_dealt_player_visible(DealtPlayerVisible player);
PyRef new_action_history(const ActionHistory& entry);
PyRef new_environment(const BettingRound& round);  // the environment of the seat to act

// The seat that a PyPokerPlayerInfo describes, copied out. Anything else is refused with the
// conversion TypeError for "PyPokerPlayerInfo"; an instance no constructor built, with
// raise_not_built's TypeError.
Player player_from_info(PyObject* object);

}  // namespace tablesim::py
