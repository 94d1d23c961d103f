// New Python objects built from engine values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <iterator>
#include <string_view>

#include "py_ref.hpp"

namespace tablesim::py {

PyRef new_str(std::string_view text);
PyRef new_u64(std::uint64_t value);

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
