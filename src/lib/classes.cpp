/*
 * Holds the refused constructor and create_class, which turns a failed PyType_FromSpec into
 * ErrorAlreadySet.
 */
#include "classes.hpp"

namespace tablesim::py {

PyObject* refuse_construction(PyTypeObject* /*type*/, PyObject* /*args*/,
                              PyObject* /*kwargs*/) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

PyTypeObject* create_class(PyType_Spec& spec) {
  return reinterpret_cast<PyTypeObject*>(PyRef::steal_or_throw(PyType_FromSpec(&spec)).release());
}

}  // namespace tablesim::py
