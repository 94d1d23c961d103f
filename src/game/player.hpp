// A seat before the deal, during the hand, and as the other seats see it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rules/card.hpp"

namespace tablesim {

// A seat as the caller describes it before the deal. Identifiers are never compared: seats are
// told apart by position.
struct Player {
  std::string player_id;
  std::uint64_t balance = 0;

  friend bool operator==(const Player&, const Player&) = default;
};

// A seat as the other seats see it: no cards, no share weight.
struct DealtPlayerVisible {
  std::string player_id;
  std::uint64_t remaining_balance = 0;
  std::uint64_t committed_balance = 0;

  friend bool operator==(const DealtPlayerVisible&, const DealtPlayerVisible&) = default;
};

// A seat taking part in the hand. While the hand runs, remaining_balance + committed_balance
// equals the seat's balance before the deal.
struct DealtPlayer {
  std::string player_id;
  std::uint64_t remaining_balance = 0;
  std::uint64_t committed_balance = 0;
  // Weight of the seat when tied winners split the pot; never shown to callers.
  std::uint64_t share_weight = 0;
  std::array<Card, 2> hand{};

  // Deals `player`: it posts min(forced_bet, balance), which becomes its committed balance and
  // share weight. The identifier moves into the dealt seat.
  static DealtPlayer deal(Player&& player, std::array<Card, 2> hand, std::uint64_t forced_bet);

  // A copy of the identifier and the two balances.
  DealtPlayerVisible make_visible() const;

  // The seat reduced to its identifier and remaining balance; committed chips stay in the pot.
  Player settle() &&;

  friend bool operator==(const DealtPlayer&, const DealtPlayer&) = default;
};

}  // namespace tablesim
