/*
 * Turns native failures into Python errors. guarded's catch block calls
 * set_error_from_current_exception, which rethrows the active exception to sort it by type. Engine
 * InternalErrors become the lazily created PanicException through set_panic, and the rest map to
 * MemoryError or SystemError. raise is how helpers set an error and unwind in one step.
 */
#include "errors.hpp"

#include <exception>
#include <new>

#include "rules/internal_error.hpp"

namespace tablesim::py {
namespace {

constexpr const char* kPanicName = "engine.PanicException";
constexpr const char* kPanicDoc =
    "Raised when the native code called from Python fails with an internal error.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it normally "
    "propagates to the top of the program instead of being swallowed by `except Exception`.";
constexpr const char* kGenericPanicMessage = "The native engine failed with an internal error";

// Created under the interpreter lock, never freed: instances may outlive any module object.
PyObject* g_panic_class = nullptr;

void set_panic(const char* message) noexcept {
  PyObject* panic_class = panic_exception_class();
  // If the class cannot be created, its creation error stays pending in place of the panic.
  if (panic_class == nullptr) return;
  // An empty what() falls back to the generic message.
  PyObject* text = PyUnicode_FromString(message[0] != '\0' ? message : kGenericPanicMessage);
  if (text == nullptr) return;
  // A str value becomes the exception's only argument.
  PyErr_SetObject(panic_class, text);
  Py_DECREF(text);
}

}  // namespace

void raise(PyObject* type, const char* message) {
  PyErr_SetString(type, message);
  throw ErrorAlreadySet{};
}

void set_error_from_current_exception() noexcept {
  try {
    // The exception is rethrown so it can be sorted by type. bad_alloc must be caught before
    // std::exception, which would otherwise catch it.
    throw;
  } catch (const ErrorAlreadySet&) {
    // A null result needs a pending exception, so a bare ErrorAlreadySet still reports something.
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "tablesim: error reported without a Python exception");
    }
  } catch (const tablesim::InternalError& error) {
    set_panic(error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_SystemError, "tablesim: unexpected native error: %s", error.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "tablesim: unexpected native error");
  }
}

PyObject* panic_exception_class() noexcept {
  if (g_panic_class == nullptr) {
    // On failure this stays null with an error set, and the next call tries again.
    g_panic_class = PyErr_NewExceptionWithDoc(kPanicName, kPanicDoc, PyExc_BaseException, nullptr);
  }
  return g_panic_class;
}

}  // namespace tablesim::py
