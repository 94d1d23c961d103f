// Chip accounting of a standard hand, shared by the engine tests and the fuzz target.
#pragma once

#include "nlhe/hand_state.hpp"

namespace tablesim::nlhe::test_support {

// Wide enough that a chip created by mistake cannot wrap the sum back to the right value.
__extension__ typedef unsigned __int128 Chips;

// Every chip in play: behind, in front of the seats and in the middle.
inline Chips chips_in_play(const HandState& hand) {
  Chips total = hand.pot();
  for (int seat = 0; seat < hand.seat_count(); ++seat) total += hand.stack(seat) + hand.bet(seat);
  return total;
}

}  // namespace tablesim::nlhe::test_support
