#pragma once

#include <cstdint>
#include <span>

#include "rules/card.hpp"

namespace tablesim {

// The standard high-hand rank of the best five of 5 to 7 cards: kickers count and suits never
// break ties. A greater value is a better hand and equal values tie.
//
// Layout: category (1 high card .. 9 straight flush, as HandRank) in bits 20..23, then five
// 4-bit card values (2..14) in bits 16..19, 12..15, 8..11, 4..7 and 0..3, the values that decide
// the hand in order of importance (a five-high straight carries a Five first).
using StandardRank = std::uint32_t;

// `cards` must hold 5 to 7 distinct cards; fewer cards are ranked by what they hold.
StandardRank standard_rank(std::span<const Card> cards) noexcept;

// The category code (1..9) of a rank.
constexpr int standard_category(StandardRank rank) noexcept { return static_cast<int>(rank >> 20); }

}  // namespace tablesim
