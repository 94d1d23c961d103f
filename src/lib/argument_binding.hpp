// Binding a call's positional and keyword arguments to named required parameters.
#pragma once

#include <Python.h>

#include <span>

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

}  // namespace tablesim::py
