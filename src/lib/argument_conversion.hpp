// Converting Python arguments into engine values, and the errors those conversions raise.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "errors.hpp"

namespace tablesim::py {

// Prefixes the pending Python error with "argument '<name>': " when its class is exactly
// TypeError (not a subclass); the replaced error's cause becomes the new error's cause. Other
// errors are left as they are.
void add_argument_prefix(const char* name) noexcept;

// Runs `convert`, the conversion of the argument `name`, adding the argument prefix to the
// TypeError it raises.
template <class Convert>
decltype(auto) convert_argument(const char* name, Convert&& convert) {
  try {
    return std::forward<Convert>(convert)();
  } catch (const ErrorAlreadySet&) {
    add_argument_prefix(name);
    throw;
  }
}

// The interpreter's recursion check for the lifetime of the guard. Wraps conversions that may run
// Python code (an argument's __index__, __len__, __iter__ or __getitem__), which may call into
// the module again: past the interpreter's limit they raise RecursionError instead of exhausting
// the C stack. `where` completes the message ("maximum recursion depth exceeded<where>").
class RecursionGuard {
 public:
  explicit RecursionGuard(const char* where) {
    if (Py_EnterRecursiveCall(where) != 0) throw ErrorAlreadySet{};
  }
  ~RecursionGuard() { Py_LeaveRecursiveCall(); }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// Raises the TypeError "'<qualname of object's type>' object cannot be converted to '<target>'".
[[noreturn]] void raise_cannot_convert(PyObject* object, const char* target);

// The UTF-8 text of a str (or str subclass), valid while `object` lives. Anything else is refused
// with the conversion TypeError for "PyString"; a str that cannot be encoded (lone surrogates)
// raises the interpreter's UnicodeEncodeError.
std::string_view to_utf8(PyObject* object);

// The value of an object with an integer index: the interpreter's TypeError for a non-integer,
// its OverflowError for a value below 0 or above 18446744073709551615.
std::uint64_t to_u64(PyObject* object);

}  // namespace tablesim::py
