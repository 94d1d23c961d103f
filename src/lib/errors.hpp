#pragma once

#include <Python.h>

namespace tablesim::py {

// Thrown by code that has already set a Python error: the entry point that catches it only
// returns its failure value. Lets helpers at any depth bail out with a plain `throw`.
struct ErrorAlreadySet {};

// Sets a Python error of class `type` with `message`, then throws ErrorAlreadySet.
[[noreturn]] void raise(PyObject* type, const char* message);

// Turns the C++ exception being handled into a Python error:
//   ErrorAlreadySet         -> the error already set stays;
//   tablesim::InternalError -> PanicException carrying the message;
//   std::bad_alloc          -> MemoryError;
//   anything else           -> SystemError.
// Must be called inside a catch block.
void set_error_from_current_exception() noexcept;

// Runs `body`, the whole work of an entry point, and returns its new reference. No C++ exception
// leaves: one thrown from `body` becomes a Python error and the result is null.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// The class through which the engine's internal errors reach Python: derived from
// BaseException, created on first use and kept for the life of the process. Null with a Python
// error set if it cannot be created.
PyObject* panic_exception_class() noexcept;

}  // namespace tablesim::py
