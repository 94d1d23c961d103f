// The payout of the pot to the best hands at the end of a hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/player.hpp"
#include "rules/card.hpp"

namespace tablesim {

// Pays `pot` to the seats holding the best hand (calculate_best_hand of each seat's hole cards
// and `table_cards`), then sets every seat's committed balance and share weight to 0. Seats keep
// their order. One winner takes the whole pot; tied winners each get
// pot * share_weight / (sum of the winners' weights), rounded down, in exact 128-bit arithmetic;
// when the winners' weights add up to 0, each gets pot / (number of winners), rounded down. A
// remainder goes to nobody. An empty list is left as it is.
// Allocates nothing for up to kInlineSeats seats, and then cannot fail.
inline constexpr std::size_t kInlineSeats = 32;
void distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                    std::span<DealtPlayer> players);

// The same rule on plain values, for up to kInlineSeats seats in play: shares[i] is what the
// seat holding holes[i] with share weight share_weights[i] wins (0 for a seat that lost). The
// three spans have the same length. Allocates nothing.
void pot_shares(std::uint64_t pot, std::span<const Card> table_cards,
                std::span<const std::array<Card, 2>> holes,
                std::span<const std::uint64_t> share_weights,
                std::span<std::uint64_t> shares) noexcept;

// The same, taking and returning the list of seats.
std::vector<DealtPlayer> distribute_pot(std::uint64_t pot, std::span<const Card> table_cards,
                                        std::vector<DealtPlayer> players);

}  // namespace tablesim
