#include "game/game_state.hpp"
