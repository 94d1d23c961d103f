/*
 * Decides who wins the pot and how much each winner gets. One template, pay_winners, evaluates
 * every seat's best hand, finds the top one and pays weighted shares through caller-supplied
 * accessors. distribute_pot applies it to dealt seats and then clears their committed chips and
 * weights; pot_shares applies it to plain arrays and only writes the shares.
 */
#include "game/pot.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "rules/hand.hpp"

namespace tablesim {
namespace {

// 128-bit arithmetic, so that pot * weight and the sum of weights cannot overflow before the
// division.
__extension__ typedef unsigned __int128 u128;

// The payout rule over `count` seats in play: hole(i) is seat i's hole cards, weight(i) its share
// weight, and pay(i, chips) gives it its share.
template <class Hole, class Weight, class Pay>
void pay_winners(std::uint64_t pot, std::span<const Card> table_cards, std::size_t count,
                 std::span<std::optional<Hand>> hands, Hole&& hole, Weight&& weight, Pay&& pay) {
  for (std::size_t i = 0; i < count; ++i) hands[i] = calculate_best_hand(hole(i), table_cards);
  // Requires count >= 1; both callers return before reaching here when there are no seats.
  Hand best = *hands[0];
  for (std::size_t i = 1; i < count; ++i) {
    if (best < *hands[i]) best = *hands[i];
  }
  // Example: pot 100 and tied winners weighted 1 and 2 get 100*1/3 = 33 and 100*2/3 = 66, and the
  // leftover chip goes to nobody. With all weights 0 and pot 101, two winners get 50 each.
  u128 weight_sum = 0;
  std::uint64_t winners = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (hands[i] == best) {
      weight_sum += weight(i);
      ++winners;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (hands[i] != best) continue;
    // The share never exceeds the pot, and the pot came out of the seats' balances, so adding
    // it back cannot overflow.
    pay(i, weight_sum == 0 ? pot / winners
                           : static_cast<std::uint64_t>(u128{pot} * weight(i) / weight_sum));
  }
}

void pay_winners(std::uint64_t pot, std::span<const Card> table_cards,
                 std::span<DealtPlayer> players, std::span<std::optional<Hand>> hands) {
  pay_winners(
      pot, table_cards, players.size(), hands,
      [&](std::size_t i) -> const std::array<Card, 2>& { return players[i].hand; },
      [&](std::size_t i) { return players[i].share_weight; },
      [&](std::size_t i, std::uint64_t chips) { players[i].remaining_balance += chips; });
}

}  // namespace

void distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                    std::span<DealtPlayer> players) {
  if (players.empty()) return;
  // Up to kInlineSeats seats keep the hand results in a local array; larger tables allocate one
  // array, and if that throws, no seat has changed yet.
  if (players.size() <= kInlineSeats) {
    std::array<std::optional<Hand>, kInlineSeats> hands;
    pay_winners(pot, table_cards, players, hands);
  } else {
    auto hands = std::make_unique<std::optional<Hand>[]>(players.size());
    pay_winners(pot, table_cards, players, {hands.get(), players.size()});
  }
  // Cleared only after the payout, which has already credited the pot to the winners' remaining
  // balances.
  for (DealtPlayer& player : players) {
    player.committed_balance = 0;
    player.share_weight = 0;
  }
}

void pot_shares(std::uint64_t pot, std::span<const Card> table_cards,
                std::span<const std::array<Card, 2>> holes,
                std::span<const std::uint64_t> share_weights,
                std::span<std::uint64_t> shares) noexcept {
  // Zeroed first, because the pay callback writes only the winners' entries.
  std::fill(shares.begin(), shares.end(), 0);
  if (holes.empty()) return;
  std::array<std::optional<Hand>, kInlineSeats> hands;
  pay_winners(
      pot, table_cards, holes.size(), hands, [&](std::size_t i) { return holes[i]; },
      [&](std::size_t i) { return share_weights[i]; },
      [&](std::size_t i, std::uint64_t chips) { shares[i] = chips; });
}

std::vector<DealtPlayer> distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                                        std::vector<DealtPlayer> players) {
  distribute_pot(pot, table_cards, std::span<DealtPlayer>(players));
  return players;
}

}  // namespace tablesim
