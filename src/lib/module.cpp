// The tablesim module: registers the six classes once per process.
#include <Python.h>

#include <atomic>

#include "card_texts.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "py_ref.hpp"

namespace tablesim::py {
namespace {

constexpr int kApiVersion = 1013;

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "tablesim",
    "Native Python module that plays hands of Texas hold'em, deterministically from a seed.",
    0,  // no per-module state
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Set by the first initialisation and never cleared: the classes and the shared card texts
// belong to the process, so a second module object would share them with the first.
std::atomic_flag g_initialised;  // clear until the first initialisation

struct ClassEntry {
  const char* name;
  PyTypeObject* (*get)();
};

constexpr ClassEntry kClasses[] = {
    {"PyPokerPlayerInfo", player_info_class},
    {"PyPokerGame", game_class},
    {"PyPokerDealtPlayer", dealt_player_class},
    {"PyPokerDealtPlayerVisible", dealt_player_visible_class},
    {"PyPokerActionHistory", action_history_class},
    {"PyPokerEnvironment", environment_class},
};

// Appends `name` to the module's __all__, creating the list on first use.
void add_to_all(PyObject* module, const char* name) {
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    all = PyRef::steal_or_throw(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw ErrorAlreadySet{};
  }
  PyRef text = PyRef::steal_or_throw(PyUnicode_FromString(name));
  if (PyList_Append(all.get(), text.get()) < 0) throw ErrorAlreadySet{};
}

PyObject* create_module() {
  PyRef module = PyRef::steal_or_throw(PyModule_Create2(&kModuleDef, kApiVersion));
  if (g_initialised.test_and_set()) {
    raise(PyExc_ImportError,
          "tablesim can be initialised only once per interpreter process; it was already "
          "initialised");
  }
  create_card_texts();
  for (const ClassEntry& entry : kClasses) {
    PyTypeObject* cls = entry.get();
    add_to_all(module.get(), entry.name);
    if (PyObject_SetAttrString(module.get(), entry.name, reinterpret_cast<PyObject*>(cls)) < 0) {
      throw ErrorAlreadySet{};
    }
  }
  return module.release();
}

}  // namespace
}  // namespace tablesim::py

PyMODINIT_FUNC PyInit_tablesim() {
  return tablesim::py::guarded([] { return tablesim::py::create_module(); });
}
