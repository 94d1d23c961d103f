// STUB: replaced by the rules work.
#include "rules/hand.hpp"

#include "rules/internal_error.hpp"

namespace tablesim {

Hand calculate_hand(std::span<const Card>) { throw InternalError("not implemented"); }
Hand calculate_best_hand(const std::array<Card, 2>&, std::span<const Card>) {
  throw InternalError("not implemented");
}

}  // namespace tablesim
