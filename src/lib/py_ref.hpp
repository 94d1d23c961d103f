#pragma once

#include <Python.h>

#include <utility>

#include "errors.hpp"

namespace tablesim::py {

// An owned reference to a Python object (or none). Move-only: every count change is visible at
// the line that makes it: `steal` adopts a new reference, `borrow` adds one, `release` hands the
// reference back to the caller, and the destructor drops it.
class PyRef {
 public:
  PyRef() noexcept = default;

  // Adopts `object`, a new reference or null.
  static PyRef steal(PyObject* object) noexcept { return PyRef(object); }
  // Adopts `object`, a new reference returned by the API; null means the call failed and a Python
  // error is set, so throws ErrorAlreadySet.
  static PyRef steal_or_throw(PyObject* object) {
    if (object == nullptr) throw ErrorAlreadySet{};
    return PyRef(object);
  }
  // Takes a new reference to `object` (may be null).
  static PyRef borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    PyRef moved(std::move(other));
    std::swap(object_, moved.object_);
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Gives up ownership: the caller now owns the reference.
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(object_, nullptr); }

 private:
  explicit PyRef(PyObject* object) noexcept : object_(object) {}

  PyObject* object_ = nullptr;
};

}  // namespace tablesim::py
