// What the native cores of tablesim_rl's single-table environments share (aec_table.cpp for
// PettingZoo's AEC environment, holdem_table.cpp for Gymnasium's): interned names, small helpers
// over Python objects, and the arrays handed to the caller.
//
// Arrays handed to the caller come in pairs (observation, mask) made by the environment's
// `_new_arrays()` and are the caller's: the environment writes into a pair again only once nothing
// else refers to either array (their reference counts say so), so arrays the caller keeps, or
// views of them, never change.
#pragma once

#include <Python.h>

#include <cstdint>

#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "tables_object.hpp"

namespace tablesim::py::environments {

// Interned names, made by make_names() before the types are added.
extern PyObject* g_observation;
extern PyObject* g_action_mask;
extern PyObject* g_chips_lost;
extern PyObject* g_illegal_action;
extern PyObject* g_hands_ended;
extern PyObject* g_unplayed_reward;
extern PyObject* g_unplayed_hands;
extern PyObject* g_seat;
extern PyObject* g_refusal;
extern PyObject* g_refusal_outside_hand;
extern PyObject* g_deal;
extern PyObject* g_checked_action;
extern PyObject* g_np_random_field;
extern PyObject* g_np_random;
extern PyObject* g_zero;  // 0.0
void make_names();

// Replaces the reference in `slot` with `value` (a new reference, or null).
inline void set_slot(PyObject*& slot, PyRef value) noexcept { Py_XSETREF(slot, value.release()); }

// `slot`, or AttributeError naming `name` when it is empty.
inline PyObject* required(PyObject* slot, const char* name) {
  if (slot == nullptr) {
    PyErr_Format(PyExc_AttributeError, "the environment has no attribute '%s'", name);
    throw ErrorAlreadySet{};
  }
  return slot;
}

// mapping[key], mapping[key] = value (KeyError and the rest as Python raises them).
inline PyRef get_item(PyObject* mapping, PyObject* key) {
  if (PyDict_CheckExact(mapping)) {
    // The common case without the generic protocol's detour; KeyError as d[key] raises it.
    if (PyObject* value = PyDict_GetItemWithError(mapping, key)) return PyRef::borrow(value);
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
    throw ErrorAlreadySet{};
  }
  return PyRef::steal_or_throw(PyObject_GetItem(mapping, key));
}

inline void set_item(PyObject* mapping, PyObject* key, PyObject* value) {
  if (PyObject_SetItem(mapping, key, value) < 0) throw ErrorAlreadySet{};
}

inline PyRef new_dict() { return PyRef::steal_or_throw(PyDict_New()); }
inline PyRef new_float(double value) { return PyRef::steal_or_throw(PyFloat_FromDouble(value)); }

// dict.fromkeys(keys, value)
PyRef dict_from_keys(PyObject* keys, PyObject* value);

// Raises the exception object that `hook(argument)`, a method of `self`, returns.
[[noreturn]] void raise_from_hook(PyObject* self, PyObject* hook, PyObject* argument);

// Reads the one optional argument `name` of a fastcall method taking (name=default).
PyObject* one_argument(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       const char* method, const char* name, PyObject* fallback);

// reset(seed=None, options=None) (keyword-only unless `positional`): the seed, after checking
// the arguments.
PyObject* reset_seed(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool positional);

// An observation and a mask handed to the caller, both views of one bytearray `block` (which
// cannot be resized while they export it, so the environment keeps pointers into it).
struct Pair {
  PyObject* observation = nullptr;
  PyObject* mask = nullptr;
  PyObject* block = nullptr;
  // As made: an array whose dtype or shape the caller changed in place is not handed out again.
  PyObject* observation_dtype = nullptr;
  PyObject* mask_dtype = nullptr;
  Py_ssize_t block_references = 0;  // the block's count when only the pair refers to it
  float* observation_data = nullptr;
  std::int8_t* mask_data = nullptr;

  void clear() noexcept {
    for (PyObject** field : {&observation, &mask, &block, &observation_dtype, &mask_dtype}) {
      Py_CLEAR(*field);
    }
    observation_data = nullptr;
    mask_data = nullptr;
  }
  int traverse(visitproc visit, void* arg) const {
    for (PyObject* field : {observation, mask, block, observation_dtype, mask_dtype}) {
      Py_VISIT(field);
    }
    return 0;
  }
};

// Makes `pair` one that can be written: itself when nothing else refers to it and the caller did
// not change it in place, else a new pair from `new_arrays()`, which returns (observation, mask,
// block): a float32 vector and a one-byte-per-action vector, views of the start and the end of a
// bytearray `block` that holds nothing else. TypeError or ValueError when it returns anything
// else.
void make_writable(Pair& pair, PyObject* new_arrays, const TablesObject& tables);

// make_writable(), then table 0's current rows, or zeros, copied into the pair.
void fill_from_rows(Pair& pair, PyObject* new_arrays, const TablesObject& tables);
void fill_with_zeros(Pair& pair, PyObject* new_arrays, const TablesObject& tables);

// {"observation": observation, "action_mask": mask}
inline PyRef observation_dict(PyObject* observation, PyObject* mask) {
  PyRef dict = new_dict();
  if (PyDict_SetItem(dict.get(), g_observation, observation) < 0 ||
      PyDict_SetItem(dict.get(), g_action_mask, mask) < 0) {
    throw ErrorAlreadySet{};
  }
  return dict;
}

// The environment's native Tables; RuntimeError before reset() attached one.
inline TablesObject& attached(PyObject* tables) {
  if (tables == nullptr) raise(PyExc_RuntimeError, "call reset() first: no table is dealt");
  return as_tables(tables);
}

template <class F>
PyCFunction method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Makes the type of `spec` and adds it to `module` as `name`.
void add_type(PyObject* module, PyType_Spec& spec, const char* name);

// The types of each core (AECTable and AgentIterator; HoldemTable).
void add_aec_types(PyObject* module);
void add_holdem_type(PyObject* module);

}  // namespace tablesim::py::environments
