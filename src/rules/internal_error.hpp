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

}  // namespace tablesim
