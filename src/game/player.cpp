/*
 * Moves a caller's seat into a hand and back out, and copies its visible part for the other seats.
 */
#include "game/player.hpp"

#include <utility>

#include "game/betting.hpp"

namespace tablesim {

DealtPlayer DealtPlayer::deal(Player&& player, std::array<Card, 2> hand, std::uint64_t forced_bet) {
  // Balances start at zero; post_forced_bet then fills them in from the pre-deal balance.
  DealtPlayer seat{std::move(player.player_id), 0, 0, 0, hand};
  post_forced_bet(seat, player.balance, forced_bet);
  return seat;
}

DealtPlayerVisible DealtPlayer::make_visible() const {
  return DealtPlayerVisible{player_id, remaining_balance, committed_balance};
}

Player DealtPlayer::settle() && { return Player{std::move(player_id), remaining_balance}; }

}  // namespace tablesim
