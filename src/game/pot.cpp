#include "game/pot.hpp"

#include <memory>
#include <optional>

#include "rules/hand.hpp"

namespace tablesim {
namespace {

__extension__ typedef unsigned __int128 u128;

void pay_winners(std::uint64_t pot, std::span<const Card> table_cards,
                 std::span<DealtPlayer> players, std::span<std::optional<Hand>> hands) {
  for (std::size_t i = 0; i < players.size(); ++i) {
    hands[i] = calculate_best_hand(players[i].hand, table_cards);
  }
  Hand best = *hands[0];
  for (std::size_t i = 1; i < players.size(); ++i) {
    if (best < *hands[i]) best = *hands[i];
  }
  u128 weight_sum = 0;
  std::uint64_t winners = 0;
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (hands[i] == best) {
      weight_sum += players[i].share_weight;
      ++winners;
    }
  }
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (hands[i] != best) continue;
    // The share never exceeds the pot, and the pot came out of the seats' balances, so adding
    // it back cannot overflow.
    players[i].remaining_balance +=
        weight_sum == 0
            ? pot / winners
            : static_cast<std::uint64_t>(u128{pot} * players[i].share_weight / weight_sum);
  }
}

}  // namespace

void distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                    std::span<DealtPlayer> players) {
  if (players.empty()) return;
  if (players.size() <= kInlineSeats) {
    std::array<std::optional<Hand>, kInlineSeats> hands;
    pay_winners(pot, table_cards, players, hands);
  } else {
    auto hands = std::make_unique<std::optional<Hand>[]>(players.size());
    pay_winners(pot, table_cards, players, {hands.get(), players.size()});
  }
  for (DealtPlayer& player : players) {
    player.committed_balance = 0;
    player.share_weight = 0;
  }
}

std::vector<DealtPlayer> distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                                        std::vector<DealtPlayer> players) {
  distribute_pot(pot, table_cards, std::span<DealtPlayer>(players));
  return players;
}

}  // namespace tablesim
