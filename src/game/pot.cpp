#include "game/pot.hpp"
