/*
 * Makes new Python str and int objects from engine values; a failed creation throws
 * ErrorAlreadySet.
 */
#include "python_values.hpp"

namespace tablesim::py {

// The length is passed explicitly, so the text need not be null-terminated.
PyRef new_str(std::string_view text) {
  return PyRef::steal_or_throw(
      PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef new_u64(std::uint64_t value) {
  return PyRef::steal_or_throw(PyLong_FromUnsignedLongLong(value));
}

}  // namespace tablesim::py
