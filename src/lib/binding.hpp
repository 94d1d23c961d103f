#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "py_ref.hpp"
#include "rules/card.hpp"

namespace tablesim::py {

// The parameters of a callable whose parameters are all required and may each be passed by
// position or by keyword.
struct Parameters {
  const char* full_name;  // class, '.', function, "()": "PyPokerGame.__new__()"
  std::span<const char* const> names;
};

// Binds a call made with an argument tuple and a keyword dict (or null), as a constructor
// receives it. On success `bound[i]` is a borrowed reference to the value of parameter i.
// Otherwise throws ErrorAlreadySet with a TypeError naming `parameters.full_name`, checking in
// this order: too many positional arguments; each keyword in the caller's order (a parameter
// already filled, or no such parameter); missing parameters.
void bind_arguments(const Parameters& parameters, PyObject* args, PyObject* kwargs,
                    std::span<PyObject*> bound);

// The same for a vectorcall: `nargs` positional values at `args`, followed by one value per name
// in the `kwnames` tuple (or null).
void bind_arguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> bound);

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

PyRef new_str(std::string_view text);
PyRef new_u64(std::uint64_t value);

// Builds the 52 card texts kept for the life of the process. Call once before card_text.
void create_card_texts();
// The text of `card` ("HA", "D7", ...): a new reference to the shared, immutable str.
PyRef card_text(Card card);
// A new list of the texts of `cards`, in order.
PyRef new_card_list(std::span<const Card> cards);

// A new list holding `convert(item)` (a PyRef) for each item of `items`, in order.
template <class Items, class Convert>
PyRef new_list(Items&& items, Convert&& convert) {
  PyRef list = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  Py_ssize_t index = 0;
  for (auto&& item : items) {
    // A slot left empty by a failed conversion is allowed: the list releases only what it holds.
    PyList_SET_ITEM(list.get(), index++, convert(item).release());
  }
  return list;
}

}  // namespace tablesim::py
