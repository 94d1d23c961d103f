// The engine's one exception type for a broken invariant, and the messages of the card rules.
#pragma once

#include <stdexcept>
#include <string>

namespace tablesim {

// The engine's one exception type for a broken invariant. Its what() is the exact message
// that reaches a Python caller. Errors a caller can foresee are never reported this way:
// they are ordinary return values (std::optional and the like).
class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& message) : std::logic_error(message) {}
  explicit InternalError(const char* message) : std::logic_error(message) {}
};

// The messages the card rules throw with.
inline constexpr const char* kNoCardsLeft = "The deck has no cards left";
inline constexpr const char* kEmptyHand = "assertion failed: !hand.is_empty()";
inline constexpr const char* kNoSelections = "Permutations cannot be empty";

}  // namespace tablesim
