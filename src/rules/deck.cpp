// STUB: replaced by the rules work.
#include "rules/deck.hpp"

#include "rules/internal_error.hpp"

namespace tablesim {

DealRng DealRng::from_seed(std::uint64_t) noexcept { return DealRng{}; }
std::uint32_t DealRng::next_u32() noexcept { return 0; }
std::int32_t DealRng::sample_range(std::int32_t low, std::int32_t) noexcept { return low; }
void DealRng::refill() noexcept {}
Card Deck::draw() { throw InternalError("not implemented"); }
int Deck::cards_left() const noexcept { return 52; }
void Deck::ensure_cards_left(std::size_t) const {}

}  // namespace tablesim
