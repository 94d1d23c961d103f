// The tablesim_nlhe module: standard no-limit Texas hold'em.
#include <Python.h>

#include "card_texts.hpp"
#include "errors.hpp"
#include "hand.hpp"
#include "py_ref.hpp"

namespace tablesim::py::nlhe {
namespace {

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "tablesim_nlhe",
    "Standard no-limit Texas hold'em at native speed: side pots, kickers, full and incomplete "
    "raises, dealt from a 64-bit seed or from explicit cards.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* create_module() {
  // The PyRef owns the module until release() at the end, so a throw in any later step drops the
  // half-built module instead of returning it.
  PyRef module = PyRef::steal_or_throw(PyModule_Create(&kModuleDef));
  create_card_texts();
  // Both classes are created on their first call and kept for the process; a failure to create
  // either one throws ErrorAlreadySet.
  const std::pair<const char*, PyTypeObject*> classes[] = {{"Hand", hand_class()},
                                                           {"Legal", legal_class()}};
  PyRef all = PyRef::steal_or_throw(PyList_New(0));
  for (const auto& [name, cls] : classes) {
    // PyModule_AddObjectRef takes a new reference and leaves the class's own reference alone.
    if (PyModule_AddObjectRef(module.get(), name, reinterpret_cast<PyObject*>(cls)) < 0) {
      throw ErrorAlreadySet{};
    }
    // __all__ ends up as ["Hand", "Legal"], in the order the classes are added.
    PyRef text = PyRef::steal_or_throw(PyUnicode_FromString(name));
    if (PyList_Append(all.get(), text.get()) < 0) throw ErrorAlreadySet{};
  }
  if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) < 0) throw ErrorAlreadySet{};
  return module.release();
}

}  // namespace
}  // namespace tablesim::py::nlhe

PyMODINIT_FUNC PyInit_tablesim_nlhe() {
  return tablesim::py::guarded([] { return tablesim::py::nlhe::create_module(); });
}
