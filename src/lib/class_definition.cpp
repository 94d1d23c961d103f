#include "class_definition.hpp"

#include <cstring>

namespace tablesim::py {

PyObject* refuse_construction(PyTypeObject* /*type*/, PyObject* /*args*/,
                              PyObject* /*kwargs*/) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

void raise_not_built(PyObject* self) {
  // Every class is named "builtins.<class>"; the message names the class alone.
  const char* name = Py_TYPE(self)->tp_name;
  if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
  PyErr_Format(PyExc_TypeError, "%s object was made without its constructor and holds no data",
               name);
  throw ErrorAlreadySet{};
}

PyTypeObject* create_class(PyType_Spec& spec) {
  return reinterpret_cast<PyTypeObject*>(PyRef::steal_or_throw(PyType_FromSpec(&spec)).release());
}

}  // namespace tablesim::py
