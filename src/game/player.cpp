#include "game/player.hpp"
