// STUB: replaced by the action-parsing work.
#include "game/action.hpp"

namespace tablesim {

std::optional<Action> Action::try_from(std::string_view) noexcept { return std::nullopt; }
std::string Action::to_string() const { return {}; }

}  // namespace tablesim
