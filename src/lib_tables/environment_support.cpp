#include "environment_support.hpp"

#include <cstddef>
#include <cstring>

namespace tablesim::py::environments {

PyObject* g_observation = nullptr;
PyObject* g_action_mask = nullptr;
PyObject* g_chips_lost = nullptr;
PyObject* g_illegal_action = nullptr;
PyObject* g_hands_ended = nullptr;
PyObject* g_unplayed_reward = nullptr;
PyObject* g_unplayed_hands = nullptr;
PyObject* g_seat = nullptr;
PyObject* g_refusal = nullptr;
PyObject* g_refusal_outside_hand = nullptr;
PyObject* g_deal = nullptr;
PyObject* g_checked_action = nullptr;
PyObject* g_np_random_field = nullptr;
PyObject* g_np_random = nullptr;
PyObject* g_zero = nullptr;

namespace {

PyObject* g_dtype = nullptr;
PyObject* g_ndim = nullptr;

PyObject* intern(const char* text) {
  return PyRef::steal_or_throw(PyUnicode_InternFromString(text)).release();
}

// The value of the attribute whose descriptor on the array's type is `descriptor`.
PyRef attribute(PyObject* descriptor, PyObject* object) {
  descrgetfunc get = Py_TYPE(descriptor)->tp_descr_get;
  if (get == nullptr) return PyRef::borrow(descriptor);
  return PyRef::steal_or_throw(
      get(descriptor, object, reinterpret_cast<PyObject*>(Py_TYPE(object))));
}

// The array type's descriptors of "dtype" and "ndim", found on the first pair.
PyObject* g_array_type = nullptr;
PyObject* g_dtype_descriptor = nullptr;
PyObject* g_ndim_descriptor = nullptr;

// The array still has its dtype and one dimension. Its shape then cannot have changed (a new
// shape keeps the byte count), nor its strides (the block is too short for any other).
bool same_metadata(PyObject* array, PyObject* dtype) {
  if (attribute(g_dtype_descriptor, array).get() != dtype) return false;
  const PyRef dimensions = attribute(g_ndim_descriptor, array);
  return PyLong_CheckExact(dimensions.get()) && PyLong_AsLong(dimensions.get()) == 1;
}

// Nothing but the environment refers to the pair's arrays or block, and the caller changed
// neither array while it held it: the pair can be written and handed out again.
bool reusable(const Pair& pair) {
  return pair.block != nullptr && Py_REFCNT(pair.observation) == 1 && Py_REFCNT(pair.mask) == 1 &&
         Py_REFCNT(pair.block) == pair.block_references &&
         same_metadata(pair.observation, pair.observation_dtype) &&
         same_metadata(pair.mask, pair.mask_dtype);
}

// Replaces `pair` with a new one from `new_arrays()`, which returns (observation, mask, block):
// a float32 vector and a one-byte-per-action vector, views of the start and the end of a
// bytearray `block` that holds nothing else.
void make_pair(Pair& pair, PyObject* new_arrays, const TablesObject& tables) {
  const std::size_t observation_size = tables.tables->layout().size();
  const std::size_t actions = tables.tables->action_set().num_actions();
  PyRef made = PyRef::steal_or_throw(PyObject_CallNoArgs(required(new_arrays, "_new_arrays")));
  if (!PyTuple_Check(made.get()) || PyTuple_GET_SIZE(made.get()) != 3 ||
      !PyByteArray_CheckExact(PyTuple_GET_ITEM(made.get(), 2))) {
    PyErr_Format(PyExc_TypeError, "_new_arrays() must return (observation, mask, block), got %R",
                 made.get());
    throw ErrorAlreadySet{};
  }
  PyObject* observation = PyTuple_GET_ITEM(made.get(), 0);
  PyObject* mask = PyTuple_GET_ITEM(made.get(), 1);
  PyObject* block = PyTuple_GET_ITEM(made.get(), 2);
  Buffer observation_buffer;
  Buffer mask_buffer;
  float* observation_data =
      writable_array<float>(observation_buffer, observation, "observation", "f", observation_size);
  std::int8_t* mask_data = writable_array<std::int8_t>(mask_buffer, mask, "mask", "?bB", actions);
  char* bytes = PyByteArray_AS_STRING(block);
  if (static_cast<std::size_t>(PyByteArray_GET_SIZE(block)) !=
          observation_size * sizeof(float) + actions ||
      reinterpret_cast<char*>(observation_data) != bytes ||
      reinterpret_cast<char*>(mask_data) != bytes + observation_size * sizeof(float)) {
    raise(PyExc_ValueError, "_new_arrays() must return views of the two ends of block");
  }
  if (g_array_type == nullptr) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(observation));
    PyRef dtype = PyRef::steal_or_throw(PyObject_GetAttr(type, g_dtype));
    PyRef ndim = PyRef::steal_or_throw(PyObject_GetAttr(type, g_ndim));
    g_dtype_descriptor = dtype.release();
    g_ndim_descriptor = ndim.release();
    g_array_type = PyRef::borrow(type).release();
  }
  if (reinterpret_cast<PyObject*>(Py_TYPE(observation)) != g_array_type ||
      reinterpret_cast<PyObject*>(Py_TYPE(mask)) != g_array_type) {
    raise(PyExc_TypeError, "_new_arrays() must return arrays of one type");
  }
  PyRef observation_dtype = attribute(g_dtype_descriptor, observation);
  PyRef mask_dtype = attribute(g_dtype_descriptor, mask);
  if (!same_metadata(observation, observation_dtype.get()) ||
      !same_metadata(mask, mask_dtype.get())) {
    raise(PyExc_ValueError, "_new_arrays() must return one-dimensional arrays");
  }
  pair.clear();
  pair.observation = PyRef::borrow(observation).release();
  pair.mask = PyRef::borrow(mask).release();
  pair.block = PyRef::borrow(block).release();
  pair.observation_dtype = observation_dtype.release();
  pair.mask_dtype = mask_dtype.release();
  made = PyRef();  // the pair now holds the only references of the environment
  pair.block_references = Py_REFCNT(block);
  pair.observation_data = observation_data;
  pair.mask_data = mask_data;
}

}  // namespace

void make_names() {
  if (g_observation != nullptr) return;
  g_observation = intern("observation");
  g_action_mask = intern("action_mask");
  g_chips_lost = intern("chips_lost_to_remainder");
  g_illegal_action = intern("illegal_action");
  g_hands_ended = intern("hands_ended");
  g_unplayed_reward = intern("unplayed_reward");
  g_unplayed_hands = intern("unplayed_hands");
  g_seat = intern("seat");
  g_refusal = intern("_refusal");
  g_refusal_outside_hand = intern("_refusal_outside_hand");
  g_deal = intern("_deal");
  g_checked_action = intern("_checked_action");
  g_np_random_field = intern("_np_random");
  g_np_random = intern("np_random");
  g_dtype = intern("dtype");
  g_ndim = intern("ndim");
  g_zero = PyRef::steal_or_throw(PyFloat_FromDouble(0.0)).release();
}

// dict.fromkeys(keys, value)
PyRef dict_from_keys(PyObject* keys, PyObject* value) {
  PyRef dict = new_dict();
  PyRef sequence = PyRef::steal_or_throw(PySequence_Fast(keys, "agents must be a sequence"));
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
  for (Py_ssize_t i = 0; i < size; ++i) {
    set_item(dict.get(), PySequence_Fast_GET_ITEM(sequence.get(), i), value);
  }
  return dict;
}

// Raises the exception object that `hook(argument)`, a method of `self`, returns.
[[noreturn]] void raise_from_hook(PyObject* self, PyObject* hook, PyObject* argument) {
  PyRef error = PyRef::steal_or_throw(PyObject_CallMethodOneArg(self, hook, argument));
  if (!PyExceptionInstance_Check(error.get())) {
    PyErr_Format(PyExc_TypeError, "%U() must return an exception, got %R", hook, error.get());
    throw ErrorAlreadySet{};
  }
  PyErr_SetRaisedException(error.release());
  throw ErrorAlreadySet{};
}

// Reads the one optional argument `name` of a fastcall method taking (name=default).
PyObject* one_argument(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       const char* method, const char* name, PyObject* fallback) {
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nargs + keywords > 1) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most 1 argument (%zd given)", method,
                 nargs + keywords);
    throw ErrorAlreadySet{};
  }
  if (nargs == 1) return args[0];
  if (keywords == 1) {
    if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), name) != 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", method,
                   PyTuple_GET_ITEM(kwnames, 0));
      throw ErrorAlreadySet{};
    }
    return args[0];
  }
  return fallback;
}

// reset(*, seed=None, options=None): the seed, after checking the keywords.
PyObject* reset_seed(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool positional) {
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  const Py_ssize_t allowed = positional ? 2 : 0;
  if (nargs > allowed) {
    PyErr_Format(PyExc_TypeError, "reset() takes %zd positional arguments but %zd were given",
                 allowed, nargs);
    throw ErrorAlreadySet{};
  }
  PyObject* seed = nargs > 0 ? args[0] : Py_None;
  bool options_given = nargs > 1;
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, i);
    if (PyUnicode_CompareWithASCIIString(name, "seed") == 0 && nargs == 0) {
      seed = args[nargs + i];
    } else if (PyUnicode_CompareWithASCIIString(name, "options") == 0 && !options_given) {
      options_given = true;
    } else {
      PyErr_Format(PyExc_TypeError, "reset() got an unexpected or repeated keyword argument '%U'",
                   name);
      throw ErrorAlreadySet{};
    }
  }
  return seed;
}

// Makes `pair` one that can be written: itself when reusable, else a new one.
void make_writable(Pair& pair, PyObject* new_arrays, const TablesObject& tables) {
  if (!reusable(pair)) make_pair(pair, new_arrays, tables);
}

// Copies the current rows of table 0 into `pair`.
void fill_from_rows(Pair& pair, PyObject* new_arrays, const TablesObject& tables) {
  make_writable(pair, new_arrays, tables);
  std::memcpy(pair.observation_data, tables.observation_row(0),
              tables.tables->layout().size() * sizeof(float));
  std::memcpy(pair.mask_data, tables.mask_row(0), tables.tables->action_set().num_actions());
}

void fill_with_zeros(Pair& pair, PyObject* new_arrays, const TablesObject& tables) {
  make_writable(pair, new_arrays, tables);
  std::memset(pair.observation_data, 0, tables.tables->layout().size() * sizeof(float));
  std::memset(pair.mask_data, 0, tables.tables->action_set().num_actions());
}

void add_type(PyObject* module, PyType_Spec& spec, const char* name) {
  PyRef type = PyRef::steal_or_throw(PyType_FromSpec(&spec));
  if (PyModule_AddObjectRef(module, name, type.get()) < 0) throw ErrorAlreadySet{};
}

}  // namespace tablesim::py::environments

namespace tablesim::py {

void add_environment_types(PyObject* module) {
  environments::make_names();
  environments::add_aec_types(module);
  environments::add_holdem_type(module);
}

}  // namespace tablesim::py
