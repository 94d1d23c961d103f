#include "game/player.hpp"

#include <algorithm>
#include <utility>

namespace tablesim {

DealtPlayer DealtPlayer::deal(Player&& player, std::array<Card, 2> hand, std::uint64_t forced_bet) {
  const std::uint64_t posted = std::min(forced_bet, player.balance);
  return DealtPlayer{std::move(player.player_id), player.balance - posted, posted, posted, hand};
}

DealtPlayerVisible DealtPlayer::make_visible() const {
  return DealtPlayerVisible{player_id, remaining_balance, committed_balance};
}

Player DealtPlayer::settle() && { return Player{std::move(player_id), remaining_balance}; }

}  // namespace tablesim
