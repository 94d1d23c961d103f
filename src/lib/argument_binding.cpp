/*
 * Matches a Python call's positional and keyword arguments to a fixed list of named parameters,
 * writing each value into the slot with the same index. It raises TypeError for too many
 * positionals, an unknown or repeated keyword, or a missing parameter. Both entry points drive one
 * Binder: the constructor clears the slots, positional() runs first so that keyword() can detect
 * clashes, and finish() reports every slot still empty. Every parameter is required.
 */
#include "argument_binding.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "errors.hpp"

namespace tablesim::py {
namespace {

// Fills the parameters of one call; the checks run in the order of the error messages' priority.
class Binder {
 public:
  // Null marks an unfilled slot, and finish() depends on every slot starting cleared.
  Binder(const Parameters& parameters, std::span<PyObject*> bound) noexcept
      : parameters_(parameters), bound_(bound) {
    std::fill(bound_.begin(), bound_.end(), nullptr);
  }

  void positional(PyObject* const* values, Py_ssize_t count) {
    const auto limit = static_cast<Py_ssize_t>(parameters_.names.size());
    // Checked before copying, so no slot is written when there are too many arguments.
    if (count > limit) {
      PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                   parameters_.full_name, limit, count, count == 1 ? "was" : "were");
      throw ErrorAlreadySet{};
    }
    positional_count_ = count;
    std::copy(values, values + count, bound_.begin());
  }

  void keyword(PyObject* name, PyObject* value) {
    const Py_ssize_t index = parameter_index(name);
    // %U requires a str object; any other key type is shown by its repr through %S.
    if (index < 0) {
      PyErr_Format(PyExc_TypeError,
                   PyUnicode_Check(name) ? "%s got an unexpected keyword argument '%U'"
                                         : "%s got an unexpected keyword argument '%S'",
                   parameters_.full_name, name);
      throw ErrorAlreadySet{};
    }
    // A keyword that names a slot already filled by position is rejected, as in f(1, a=2) when a
    // is the first parameter.
    if (index < positional_count_) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                   parameters_.full_name, parameters_.names[index]);
      throw ErrorAlreadySet{};
    }
    bound_[index] = value;
  }

  void finish() const {
    // At most eight names are listed, and the count in the message is capped at eight as well.
    std::array<const char*, 8> missing{};
    std::size_t missing_count = 0;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
      if (bound_[i] == nullptr && missing_count < missing.size()) {
        missing[missing_count++] = parameters_.names[i];
      }
    }
    if (missing_count == 0) return;
    std::string names;
    for (std::size_t i = 0; i < missing_count; ++i) {
      // Joins the names as Python does: 'a' and 'b' for two, and 'a', 'b', and 'c' for three.
      if (i > 0) names += missing_count == 2 ? " and " : (i + 1 == missing_count ? ", and " : ", ");
      names += '\'';
      names += missing[i];
      names += '\'';
    }
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s",
                 parameters_.full_name, missing_count,
                 missing_count == 1 ? "argument" : "arguments", names.c_str());
    throw ErrorAlreadySet{};
  }

 private:
  Py_ssize_t parameter_index(PyObject* name) const noexcept {
    if (!PyUnicode_Check(name)) return -1;
    for (std::size_t i = 0; i < parameters_.names.size(); ++i) {
      if (PyUnicode_CompareWithASCIIString(name, parameters_.names[i]) == 0) {
        return static_cast<Py_ssize_t>(i);
      }
    }
    return -1;
  }

  const Parameters& parameters_;
  std::span<PyObject*> bound_;
  Py_ssize_t positional_count_ = 0;
};

}  // namespace

void bind_arguments(const Parameters& parameters, PyObject* args, PyObject* kwargs,
                    std::span<PyObject*> bound) {
  Binder binder(parameters, bound);
  binder.positional(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &name, &value)) binder.keyword(name, value);
  }
  binder.finish();
}

void bind_arguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::span<PyObject*> bound) {
  const Py_ssize_t positional = PyVectorcall_NARGS(nargs);
  // With no keywords and exactly one positional per slot there is nothing to check, so the values
  // are copied directly.
  if (kwnames == nullptr && positional == static_cast<Py_ssize_t>(bound.size())) {
    std::copy(args, args + positional, bound.begin());
    return;
  }
  Binder binder(parameters, bound);
  binder.positional(args, positional);
  if (kwnames != nullptr) {
    const Py_ssize_t keyword_count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < keyword_count; ++i) {
      // Vectorcall places the keyword values right after the positional ones, in the order of
      // kwnames.
      binder.keyword(PyTuple_GET_ITEM(kwnames, i), args[positional + i]);
    }
  }
  binder.finish();
}

}  // namespace tablesim::py
