// The native cores of tablesim_rl's single-table environments: the classes the Python
// environments derive from, so that the calls made on every decision (PettingZoo's agent_iter,
// last and step; Gymnasium's step and reset) run here. The Python classes keep everything else
// (arguments, spaces, observe, render, error messages) and supply the hooks named below.
//
// Arrays handed to the caller come in pairs (observation, mask) made by the environment's
// `new_arrays()` and are the caller's: the environment writes into a pair again only once nothing
// else refers to either array (its reference count says so), so arrays the caller keeps, or
// views of them, never change.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "tables_object.hpp"

namespace tablesim::py {
namespace {

constexpr std::int64_t kCall = 1;  // index of "CALL", legal at every decision
// Hands a table may finish in one run of the opponents before the learner's seat gets a
// decision; beyond it the loop stops with an error instead of hanging.
constexpr std::int64_t kMaxUnplayedHands = 10'000;

// Interned names, made once with the module.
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
PyObject* g_dtype = nullptr;
PyObject* g_ndim = nullptr;
PyObject* g_zero = nullptr;  // 0.0

PyObject* intern(const char* text) {
  return PyRef::steal_or_throw(PyUnicode_InternFromString(text)).release();
}

// Replaces the reference in `slot` with `value` (a new reference, or null).
void set_slot(PyObject*& slot, PyRef value) noexcept { Py_XSETREF(slot, value.release()); }

PyObject* required(PyObject* slot, const char* name) {
  if (slot == nullptr) {
    PyErr_Format(PyExc_AttributeError, "the environment has no attribute '%s'", name);
    throw ErrorAlreadySet{};
  }
  return slot;
}

PyRef get_item(PyObject* mapping, PyObject* key) {
  if (PyDict_CheckExact(mapping)) {
    // The common case without the generic protocol's detour; KeyError as d[key] raises it.
    if (PyObject* value = PyDict_GetItemWithError(mapping, key)) return PyRef::borrow(value);
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
    throw ErrorAlreadySet{};
  }
  return PyRef::steal_or_throw(PyObject_GetItem(mapping, key));
}

void set_item(PyObject* mapping, PyObject* key, PyObject* value) {
  if (PyObject_SetItem(mapping, key, value) < 0) throw ErrorAlreadySet{};
}

PyRef new_dict() { return PyRef::steal_or_throw(PyDict_New()); }

PyRef new_float(double value) { return PyRef::steal_or_throw(PyFloat_FromDouble(value)); }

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

// ---- handed-out arrays -------------------------------------------------------------------------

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

PyRef observation_dict(PyObject* observation, PyObject* mask) {
  PyRef dict = new_dict();
  if (PyDict_SetItem(dict.get(), g_observation, observation) < 0 ||
      PyDict_SetItem(dict.get(), g_action_mask, mask) < 0) {
    throw ErrorAlreadySet{};
  }
  return dict;
}

TablesObject& attached(PyObject* tables) {
  if (tables == nullptr) raise(PyExc_RuntimeError, "call reset() first: no table is dealt");
  return as_tables(tables);
}

// ---- the PettingZoo AEC core -------------------------------------------------------------------

struct AecTable {
  PyObject_HEAD
      // PettingZoo's attributes, set and read by Python code too.
      PyObject* agents;
  PyObject* agent_selection;
  PyObject* rewards;
  PyObject* cumulative_rewards;
  PyObject* terminations;
  PyObject* truncations;
  PyObject* infos;
  PyObject* possible_agents;
  PyObject* hand_rewards;
  // Set by _configure and _attach.
  PyObject* tables;
  PyObject* new_arrays;
  PyObject* no_observation;
  PyObject* no_actions;
  // Every possible agent mapped to 0.0, and to False: copied at the start of every episode.
  // Made from the possible_agents object `templates_of` (PettingZoo's possible_agents does not
  // change; a new object assigned to it is followed).
  PyObject* all_zero;
  PyObject* all_false;
  PyObject* templates_of;
  Pair current;  // handed out by last() for the decision now
  Pair spare;    // the next step writes here
  double unit;
  bool dealt;       // a hand was dealt: reset() was called
  bool over;        // the current episode's hand has ended
  bool handed_out;  // `current` was given to the caller
};

AecTable& as_aec(PyObject* self) noexcept { return *reinterpret_cast<AecTable*>(self); }

PyObject* aec_new(PyTypeObject* type, PyObject*, PyObject*) noexcept {
  PyObject* self = type->tp_alloc(type, 0);
  if (self != nullptr) {
    as_aec(self).unit = 1.0;
    as_aec(self).over = true;  // no hand before reset()
  }
  return self;
}

int aec_traverse(PyObject* self, visitproc visit, void* arg) {
  AecTable& env = as_aec(self);
  Py_VISIT(Py_TYPE(self));
  for (PyObject* field : {env.agents, env.agent_selection, env.rewards, env.cumulative_rewards,
                          env.terminations, env.truncations, env.infos, env.possible_agents,
                          env.hand_rewards, env.tables, env.new_arrays, env.no_observation,
                          env.no_actions, env.all_zero, env.all_false, env.templates_of}) {
    Py_VISIT(field);
  }
  if (const int result = env.current.traverse(visit, arg)) return result;
  return env.spare.traverse(visit, arg);
}

int aec_clear(PyObject* self) {
  AecTable& env = as_aec(self);
  for (PyObject** field : {&env.agents, &env.agent_selection, &env.rewards, &env.cumulative_rewards,
                           &env.terminations, &env.truncations, &env.infos, &env.possible_agents,
                           &env.hand_rewards, &env.tables, &env.new_arrays, &env.no_observation,
                           &env.no_actions, &env.all_zero, &env.all_false, &env.templates_of}) {
    Py_CLEAR(*field);
  }
  env.current.clear();
  env.spare.clear();
  return 0;
}

void aec_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  aec_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// _configure(new_arrays, no_observation, no_actions, unit)
PyObject* aec_configure(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 4) raise(PyExc_TypeError, "_configure() takes 4 arguments");
    AecTable& env = as_aec(self);
    const double unit = PyFloat_AsDouble(args[3]);
    if (unit == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (!(unit > 0.0)) raise(PyExc_ValueError, "unit must be positive");
    set_slot(env.new_arrays, PyRef::borrow(args[0]));
    set_slot(env.no_observation, PyRef::borrow(args[1]));
    set_slot(env.no_actions, PyRef::borrow(args[2]));
    env.unit = unit;
    Py_RETURN_NONE;
  });
}

// _attach(tables): the native Tables whose table 0 the environment plays.
PyObject* aec_attach(PyObject* self, PyObject* tables) noexcept {
  return guarded([&]() -> PyObject* {
    set_slot(as_aec(self).tables, checked_tables(tables, "tables"));
    Py_RETURN_NONE;
  });
}

// The start of an episode: every agent in, nothing rewarded yet, the seat to act selected. When
// the hand was dealt by this reset, its first observation is copied out of the table.
void begin_hand(PyObject* self, bool dealt_here) {
  AecTable& env = as_aec(self);
  TablesObject& tables = attached(env.tables);
  PyObject* agents = required(env.possible_agents, "possible_agents");
  PyRef listed = PyRef::steal_or_throw(PySequence_List(agents));
  if (env.templates_of != agents ||
      PyDict_GET_SIZE(env.all_zero) != PyList_GET_SIZE(listed.get())) {
    set_slot(env.all_zero, dict_from_keys(agents, g_zero));
    set_slot(env.all_false, dict_from_keys(agents, Py_False));
    set_slot(env.templates_of, PyRef::borrow(agents));
  }
  PyRef rewards = PyRef::steal_or_throw(PyDict_Copy(env.all_zero));
  PyRef cumulative = PyRef::steal_or_throw(PyDict_Copy(env.all_zero));
  PyRef terminations = PyRef::steal_or_throw(PyDict_Copy(env.all_false));
  PyRef truncations = PyRef::steal_or_throw(PyDict_Copy(env.all_false));
  PyRef infos = new_dict();
  const Py_ssize_t count = PyList_GET_SIZE(listed.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    set_item(infos.get(), PyList_GET_ITEM(listed.get(), i), new_dict().get());
  }
  PyRef selection = PyRef::steal_or_throw(PySequence_GetItem(agents, tables.actor(0)));
  if (dealt_here) fill_from_rows(env.current, env.new_arrays, tables);
  env.dealt = true;
  env.over = false;
  set_slot(env.agents, std::move(listed));
  set_slot(env.rewards, std::move(rewards));
  set_slot(env.cumulative_rewards, std::move(cumulative));
  set_slot(env.terminations, std::move(terminations));
  set_slot(env.truncations, std::move(truncations));
  set_slot(env.infos, std::move(infos));
  set_slot(env.agent_selection, std::move(selection));
  if (dealt_here) env.handed_out = false;
}

// reset(seed=None, options=None): after a finished hand, with no seed, the table's next hand
// (already dealt) is played; otherwise `self._deal(seed)` deals one first.
PyObject* aec_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* seed = reset_seed(args, nargs, kwnames, true);
    AecTable& env = as_aec(self);
    const bool dealt_here = seed != Py_None || !env.dealt || !env.over;
    if (dealt_here) PyRef::steal_or_throw(PyObject_CallMethodOneArg(self, g_deal, seed));
    begin_hand(self, dealt_here);
    Py_RETURN_NONE;
  });
}

// last(observe=True) -> (observation, cumulative reward, termination, truncation, info) of the
// agent to step.
PyObject* aec_last(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* observe = one_argument(args, nargs, kwnames, "last", "observe", Py_True);
    AecTable& env = as_aec(self);
    PyObject* agent = required(env.agent_selection, "agent_selection");
    const int wanted = PyObject_IsTrue(observe);
    if (wanted < 0) throw ErrorAlreadySet{};
    PyRef observation;
    if (env.over) {
      if (!env.dealt) raise(PyExc_RuntimeError, "call reset() before last()");
      observation = wanted ? observation_dict(required(env.no_observation, "no_observation"),
                                              required(env.no_actions, "no_actions"))
                           : PyRef::borrow(Py_None);
    } else if (!wanted) {
      observation = PyRef::borrow(Py_None);
    } else if (env.handed_out) {
      // Asked again: fresh copies of the rows, whatever the caller did with the first.
      Pair copies;
      try {
        fill_from_rows(copies, env.new_arrays, attached(env.tables));
      } catch (...) {
        copies.clear();
        throw;
      }
      observation = observation_dict(copies.observation, copies.mask);
      copies.clear();
    } else {
      if (env.current.observation == nullptr) raise(PyExc_RuntimeError, "call reset() first");
      observation = observation_dict(env.current.observation, env.current.mask);
      env.handed_out = true;
    }
    PyRef reward = get_item(required(env.cumulative_rewards, "_cumulative_rewards"), agent);
    PyRef termination = get_item(required(env.terminations, "terminations"), agent);
    PyRef truncation = get_item(required(env.truncations, "truncations"), agent);
    PyRef info = get_item(required(env.infos, "infos"), agent);
    return PyTuple_Pack(5, observation.get(), reward.get(), termination.get(), truncation.get(),
                        info.get());
  });
}

// Every agent's reward once the hand has ended: its chip change in units, added to the
// cumulative rewards; the chips lost to split remainders in every agent's info.
void end_hand(AecTable& env, const TablesObject& tables) {
  env.over = true;
  PyObject* agents = required(env.possible_agents, "possible_agents");
  PyRef sequence = PyRef::steal_or_throw(PySequence_Fast(agents, "agents must be a sequence"));
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence.get());
  const std::size_t seats = tables.tables->config().seats;
  if (count != static_cast<Py_ssize_t>(seats)) {
    raise(PyExc_ValueError, "possible_agents must name one agent per seat");
  }
  const std::int64_t* chips = tables.rewards_row(0);
  std::int64_t lost = 0;
  PyRef rewards = new_dict();
  for (std::size_t i = 0; i < seats; ++i) {
    lost -= chips[i];
    set_item(rewards.get(), PySequence_Fast_GET_ITEM(sequence.get(), i),
             new_float(static_cast<double>(chips[i]) / env.unit).get());
  }
  PyRef lost_chips = PyRef::steal_or_throw(PyLong_FromLongLong(lost));
  set_slot(env.hand_rewards, PyRef::steal_or_throw(PyDict_Copy(rewards.get())));
  set_slot(env.rewards, PyRef::borrow(rewards.get()));
  PyObject* cumulative = required(env.cumulative_rewards, "_cumulative_rewards");
  PyObject* terminations = required(env.terminations, "terminations");
  PyObject* infos = required(env.infos, "infos");
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* agent = PySequence_Fast_GET_ITEM(sequence.get(), i);
    PyRef reward = get_item(rewards.get(), agent);
    PyRef total =
        PyRef::steal_or_throw(PyNumber_InPlaceAdd(get_item(cumulative, agent).get(), reward.get()));
    set_item(cumulative, agent, total.get());
    set_item(terminations, agent, Py_True);
    PyRef info = new_dict();
    set_item(info.get(), g_chips_lost, lost_chips.get());
    set_item(infos, agent, info.get());
  }
  set_slot(env.agent_selection, PyRef::borrow(PySequence_Fast_GET_ITEM(sequence.get(), 0)));
}

// The step of an agent whose hand has ended (its action must be None): it leaves, the next one
// steps next.
void leave(PyObject* self, PyObject* action) {
  AecTable& env = as_aec(self);
  PyObject* agents = required(env.agents, "agents");
  const int any = PyObject_IsTrue(agents);
  if (any < 0) throw ErrorAlreadySet{};
  if (action != Py_None || any == 0) raise_from_hook(self, g_refusal_outside_hand, action);
  PyRef agent = PyRef::borrow(required(env.agent_selection, "agent_selection"));
  for (PyObject* mapping :
       {env.terminations, env.truncations, env.rewards, env.cumulative_rewards, env.infos}) {
    if (PyObject_DelItem(required(mapping, "rewards"), agent.get()) < 0) throw ErrorAlreadySet{};
  }
  const Py_ssize_t index = PySequence_Index(agents, agent.get());
  if (index < 0 || PySequence_DelItem(agents, index) < 0) throw ErrorAlreadySet{};
  const Py_ssize_t left = PySequence_Size(agents);
  if (left < 0) throw ErrorAlreadySet{};
  if (left > 0) set_slot(env.agent_selection, PyRef::steal_or_throw(PySequence_GetItem(agents, 0)));
  set_slot(env.rewards, dict_from_keys(agents, g_zero));
}

// step(action): the agent to step plays `action` (a discrete index), or leaves once its hand has
// ended (action None). A bad action raises what `self._refusal(action)` returns and changes
// nothing.
PyObject* aec_step(PyObject* self, PyObject* action) noexcept {
  return guarded([&]() -> PyObject* {
    AecTable& env = as_aec(self);
    if (env.over) {
      leave(self, action);
      Py_RETURN_NONE;
    }
    attached(env.tables);
    // Held for the call: the action's __index__ may run code that replaces the table.
    const PyRef held = PyRef::borrow(env.tables);
    TablesObject& tables = as_tables(held.get());
    // A refused action (not an int, out of range, masked) gets the environment's own message.
    auto refused = [&]() -> bool {
      if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
        return false;
      }
      PyErr_Clear();
      raise_from_hook(self, g_refusal, action);
    };
    PlayedAction played{};
    try {
      played = read_action(action);
    } catch (const ErrorAlreadySet&) {
      if (!refused()) throw;
    }
    make_writable(env.spare, env.new_arrays, tables);
    std::int32_t seat = -1;
    try {
      seat = play_table(tables, 0, played, env.spare.observation_data, env.spare.mask_data);
    } catch (const ErrorAlreadySet&) {
      if (!refused()) throw;
    }
    // The spare pair now holds the observation of the seat to act (of the next hand when this
    // one ended, which reset() then plays).
    std::swap(env.current, env.spare);
    env.handed_out = false;
    if (seat < 0) {
      end_hand(env, tables);
    } else {
      set_slot(env.agent_selection, PyRef::steal_or_throw(PySequence_GetItem(
                                        required(env.possible_agents, "possible_agents"), seat)));
    }
    Py_RETURN_NONE;
  });
}

PyObject* aec_agent_iter(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept;

PyObject* aec_dealt(PyObject* self, void*) noexcept { return PyBool_FromLong(as_aec(self).dealt); }
PyObject* aec_over(PyObject* self, void*) noexcept { return PyBool_FromLong(as_aec(self).over); }

PyMemberDef kAecMembers[] = {
    {"agents", Py_T_OBJECT_EX, offsetof(AecTable, agents), 0, nullptr},
    {"agent_selection", Py_T_OBJECT_EX, offsetof(AecTable, agent_selection), 0, nullptr},
    {"rewards", Py_T_OBJECT_EX, offsetof(AecTable, rewards), 0, nullptr},
    {"_cumulative_rewards", Py_T_OBJECT_EX, offsetof(AecTable, cumulative_rewards), 0, nullptr},
    {"terminations", Py_T_OBJECT_EX, offsetof(AecTable, terminations), 0, nullptr},
    {"truncations", Py_T_OBJECT_EX, offsetof(AecTable, truncations), 0, nullptr},
    {"infos", Py_T_OBJECT_EX, offsetof(AecTable, infos), 0, nullptr},
    {"possible_agents", Py_T_OBJECT_EX, offsetof(AecTable, possible_agents), 0, nullptr},
    {"_hand_rewards", Py_T_OBJECT_EX, offsetof(AecTable, hand_rewards), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef kAecGetSet[] = {
    {"_dealt", aec_dealt, nullptr, nullptr, nullptr},
    {"_over", aec_over, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <class F>
PyCFunction method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef kAecMethods[] = {
    {"_configure", method(aec_configure), METH_FASTCALL, nullptr},
    {"_attach", aec_attach, METH_O, nullptr},
    {"reset", method(aec_reset), METH_FASTCALL | METH_KEYWORDS,
     "reset($self, /, seed=None, options=None)\n--\n\n"
     "Starts an episode (one hand): the table's next hand, or the first hand of `seed`."},
    {"last", method(aec_last), METH_FASTCALL | METH_KEYWORDS,
     "last($self, /, observe=True)\n--\n\n"
     "(observation, cumulative reward, termination, truncation, info) of the agent to step."},
    {"step", aec_step, METH_O,
     "step($self, action, /)\n--\n\n"
     "The agent to step plays `action`, or leaves (None) once its hand has ended."},
    {"agent_iter", method(aec_agent_iter), METH_FASTCALL | METH_KEYWORDS,
     "agent_iter($self, /, max_iter=9223372036854775808)\n--\n\n"
     "The agent to step next while any is left, at most `max_iter` times."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kAecSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(aec_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(aec_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(aec_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(aec_clear)},
    {Py_tp_methods, kAecMethods},
    {Py_tp_members, kAecMembers},
    {Py_tp_getset, kAecGetSet},
    {Py_tp_doc, const_cast<char*>("The native core of tablesim_rl's PettingZoo environment.")},
    {0, nullptr},
};

PyType_Spec kAecSpec = {
    "tablesim_rl._tables.AECTable",
    sizeof(AecTable),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    kAecSlots,
};

// ---- agent_iter's iterator ---------------------------------------------------------------------

struct AgentIterator {
  PyObject_HEAD PyObject* env;
  std::uint64_t left;
};

AgentIterator& as_iterator(PyObject* self) noexcept {
  return *reinterpret_cast<AgentIterator*>(self);
}

PyTypeObject* g_iterator_type = nullptr;

// agent_iter(max_iter=2**63): yields agent_selection while agents is not empty.
PyObject* aec_agent_iter(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* limit = one_argument(args, nargs, kwnames, "agent_iter", "max_iter", nullptr);
    std::uint64_t left = std::uint64_t{1} << 63;
    if (limit != nullptr) {
      PyRef index = PyRef::steal(PyNumber_Index(limit));
      if (!index) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "max_iter must be an int, got %R", limit);
        throw ErrorAlreadySet{};
      }
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (value == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
      left = overflow > 0                ? std::numeric_limits<std::uint64_t>::max()
             : overflow < 0 || value < 0 ? 0
                                         : static_cast<std::uint64_t>(value);
    }
    PyObject* iterator = PyType_GenericAlloc(g_iterator_type, 0);
    if (iterator == nullptr) throw ErrorAlreadySet{};
    as_iterator(iterator).env = PyRef::borrow(self).release();
    as_iterator(iterator).left = left;
    return iterator;
  });
}

PyObject* iterator_next(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    AgentIterator& iterator = as_iterator(self);
    if (iterator.left == 0 || iterator.env == nullptr) return nullptr;
    AecTable& env = as_aec(iterator.env);
    const int any = PyObject_IsTrue(required(env.agents, "agents"));
    if (any < 0) throw ErrorAlreadySet{};
    if (any == 0) {
      Py_CLEAR(iterator.env);
      return nullptr;
    }
    --iterator.left;
    return PyRef::borrow(required(env.agent_selection, "agent_selection")).release();
  });
}

int iterator_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_iterator(self).env);
  return 0;
}

int iterator_clear(PyObject* self) {
  Py_CLEAR(as_iterator(self).env);
  return 0;
}

void iterator_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  iterator_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot kIteratorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(iterator_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(iterator_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(iterator_clear)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iterator_next)},
    {0, nullptr},
};

PyType_Spec kIteratorSpec = {
    "tablesim_rl._tables.AgentIterator",
    sizeof(AgentIterator),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kIteratorSlots,
};

// ---- the Gymnasium single-agent core -----------------------------------------------------------

struct HoldemTable {
  PyObject_HEAD PyObject* tables;
  PyObject* new_arrays;
  PyObject* policies;          // tuple: the policy of each place after the learner
  PyObject* single_policy;     // the one policy of every place, or null
  PyObject* observation_rows;  // table 0's rows as the policies see them (1 x size)
  PyObject* mask_rows;
  Pair handed;              // returned by the step or reset before last
  Pair spare;               // the next step or reset writes here
  std::uint64_t hands;      // hands dealt since the last seeded reset
  std::int64_t fixed_seat;  // the learner's seat in every hand, or -1: it moves round
  std::int64_t learner;     // the learner's table seat in the current hand
  double unit;
  bool raise_on_illegal;
  bool dealt;
  bool hand_over;
};

HoldemTable& as_holdem(PyObject* self) noexcept { return *reinterpret_cast<HoldemTable*>(self); }

PyObject* holdem_new(PyTypeObject* type, PyObject*, PyObject*) noexcept {
  PyObject* self = type->tp_alloc(type, 0);
  if (self != nullptr) {
    HoldemTable& env = as_holdem(self);
    env.fixed_seat = -1;
    env.unit = 1.0;
    env.hand_over = true;
  }
  return self;
}

int holdem_traverse(PyObject* self, visitproc visit, void* arg) {
  HoldemTable& env = as_holdem(self);
  Py_VISIT(Py_TYPE(self));
  for (PyObject* field : {env.tables, env.new_arrays, env.policies, env.single_policy,
                          env.observation_rows, env.mask_rows}) {
    Py_VISIT(field);
  }
  if (const int result = env.handed.traverse(visit, arg)) return result;
  return env.spare.traverse(visit, arg);
}

int holdem_clear(PyObject* self) {
  HoldemTable& env = as_holdem(self);
  for (PyObject** field : {&env.tables, &env.new_arrays, &env.policies, &env.single_policy,
                           &env.observation_rows, &env.mask_rows}) {
    Py_CLEAR(*field);
  }
  env.handed.clear();
  env.spare.clear();
  return 0;
}

void holdem_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  holdem_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// _configure(new_arrays, policies, single_policy, fixed_seat, unit, raise_on_illegal)
PyObject* holdem_configure(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 6) raise(PyExc_TypeError, "_configure() takes 6 arguments");
    HoldemTable& env = as_holdem(self);
    if (!PyTuple_Check(args[1]) || PyTuple_GET_SIZE(args[1]) < 1) {
      raise(PyExc_TypeError, "policies must be a non-empty tuple");
    }
    const long long seat = PyLong_AsLongLong(args[3]);
    if (seat == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (seat < -1 || seat > PyTuple_GET_SIZE(args[1])) raise(PyExc_ValueError, "seat out of range");
    const double unit = PyFloat_AsDouble(args[4]);
    if (unit == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (!(unit > 0.0)) raise(PyExc_ValueError, "unit must be positive");
    const int raise_on_illegal = PyObject_IsTrue(args[5]);
    if (raise_on_illegal < 0) throw ErrorAlreadySet{};
    set_slot(env.new_arrays, PyRef::borrow(args[0]));
    set_slot(env.policies, PyRef::borrow(args[1]));
    set_slot(env.single_policy, args[2] == Py_None ? PyRef() : PyRef::borrow(args[2]));
    env.fixed_seat = seat;
    env.unit = unit;
    env.raise_on_illegal = raise_on_illegal != 0;
    Py_RETURN_NONE;
  });
}

// _attach(tables, observation_rows, mask_rows): the native Tables whose table 0 the environment
// plays, and that table's rows as the opponent policies are given them.
PyObject* holdem_attach(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 3) raise(PyExc_TypeError, "_attach() takes 3 arguments");
    HoldemTable& env = as_holdem(self);
    PyRef tables = checked_tables(args[0], "tables");
    const std::int64_t seats =
        static_cast<std::int64_t>(as_tables(tables.get()).tables->config().seats);
    if (env.policies == nullptr || PyTuple_GET_SIZE(env.policies) != seats - 1) {
      raise(PyExc_ValueError, "_configure() must give one policy per seat but the learner's");
    }
    set_slot(env.tables, std::move(tables));
    set_slot(env.observation_rows, PyRef::borrow(args[1]));
    set_slot(env.mask_rows, PyRef::borrow(args[2]));
    Py_RETURN_NONE;
  });
}

// A hand was dealt: the learner's seat for it.
void new_hand(HoldemTable& env, std::size_t seats) noexcept {
  env.learner = env.fixed_seat >= 0 ? env.fixed_seat : static_cast<std::int64_t>(env.hands % seats);
  ++env.hands;
}

// Chips won or lost over several hands: exact at any size, as Python's int.
class ChipSum {
 public:
  void add(std::int64_t chips) {
    if (big_) {
      big_ = PyRef::steal_or_throw(
          PyNumber_Add(big_.get(), PyRef::steal_or_throw(PyLong_FromLongLong(chips)).get()));
    } else if (__builtin_add_overflow(small_, chips, &small_)) {
      big_ = PyRef::steal_or_throw(
          PyNumber_Add(PyRef::steal_or_throw(PyLong_FromLongLong(small_ - chips)).get(),
                       PyRef::steal_or_throw(PyLong_FromLongLong(chips)).get()));
    }
  }
  // The sum divided by `unit`, as Python's int / float.
  PyRef in_units(double unit) const {
    if (!big_) return new_float(static_cast<double>(small_) / unit);
    return PyRef::steal_or_throw(PyNumber_TrueDivide(big_.get(), new_float(unit).get()));
  }

 private:
  std::int64_t small_ = 0;
  PyRef big_;
};

std::string mask_text(const TablesObject& tables) {
  std::string text = "[";
  const bool* mask = tables.mask_row(0);
  for (std::size_t i = 0; i < tables.tables->action_set().num_actions(); ++i) {
    if (i > 0) text += ", ";
    text += mask[i] ? '1' : '0';
  }
  return text + "]";
}

// The generator the opponent policies draw from: np_random, seeded on first use as Gymnasium does.
PyRef policy_rng(PyObject* self) {
  PyRef rng = PyRef::steal_or_throw(PyObject_GetAttr(self, g_np_random_field));
  if (rng.get() != Py_None) return rng;
  return PyRef::steal_or_throw(PyObject_GetAttr(self, g_np_random));
}

// Plays the other seats until the learner's seat is to act; adds the learner's chip change over
// the hands that ended meanwhile to `chips` and counts them in `ended`.
void play_opponents(PyObject* self, ChipSum& chips, std::int64_t& ended) {
  HoldemTable& env = as_holdem(self);
  attached(env.tables);
  // Held across the policies' calls, which may run any code (even replace them).
  const PyRef held = PyRef::borrow(env.tables);
  const PyRef policies = PyRef::borrow(env.policies);
  const PyRef single_policy = PyRef::borrow(env.single_policy);
  const PyRef observation_rows = PyRef::borrow(env.observation_rows);
  const PyRef mask_rows = PyRef::borrow(env.mask_rows);
  TablesObject& tables = as_tables(held.get());
  const std::size_t seats = tables.tables->config().seats;
  const std::int64_t num_actions =
      static_cast<std::int64_t>(tables.tables->action_set().num_actions());
  if (tables.actor(0) == env.learner) return;
  PyRef rng = policy_rng(self);
  PyRef first = PyRef::steal_or_throw(PyLong_FromLong(0));
  std::int64_t unplayed = 0;
  while (tables.actor(0) != env.learner) {
    PyObject* policy = single_policy.get();
    if (policy == nullptr) {
      const std::int64_t place =
          (tables.actor(0) - env.learner + static_cast<std::int64_t>(seats)) %
              static_cast<std::int64_t>(seats) -
          1;
      policy = PyTuple_GET_ITEM(policies.get(), place);
    }
    PyObject* policy_args[] = {observation_rows.get(), mask_rows.get(), rng.get()};
    PyRef chosen_all = PyRef::steal_or_throw(PyObject_Vectorcall(policy, policy_args, 3, nullptr));
    PyRef chosen = PyRef::steal_or_throw(PyObject_GetItem(chosen_all.get(), first.get()));
    std::int64_t index = -1;
    if (PyRef value = PyRef::steal(PyNumber_Index(chosen.get()))) {
      int overflow = 0;
      const long long number = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
      if (number == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
      if (overflow == 0) index = number;
    } else if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
    } else {
      throw ErrorAlreadySet{};
    }
    if (!(index >= 0 && index < num_actions && tables.mask_row(0)[index])) {
      PyErr_Format(PyExc_ValueError,
                   "an opponent policy chose action %S at table 0, which is not legal there "
                   "(mask %s)",
                   chosen.get(), mask_text(tables).c_str());
      throw ErrorAlreadySet{};
    }
    if (play_table(tables, 0, {PyRef::steal_or_throw(PyLong_FromLongLong(index)), index}, nullptr,
                   nullptr) < 0) {
      chips.add(tables.rewards_row(0)[env.learner]);
      ++ended;
      ++unplayed;
      new_hand(env, seats);
      if (unplayed > kMaxUnplayedHands) {
        PyErr_Format(PyExc_RuntimeError,
                     "the opponents finished %lld hands in a row at table 0 without the "
                     "learner's seat getting a decision (opponents that always fold to a learner "
                     "in a fixed seat?)",
                     static_cast<long long>(kMaxUnplayedHands));
        throw ErrorAlreadySet{};
      }
    }
  }
}

// reset(*, seed=None, options=None) -> (observation, info). With no seed after a finished hand,
// the table's next hand (already dealt and played up to the learner) is handed out; otherwise
// `self._deal(seed)` deals first (it returns True when it made new tables: the hands count again
// from 0).
PyObject* holdem_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* seed = reset_seed(args, nargs, kwnames, false);
    HoldemTable& env = as_holdem(self);
    if (seed != Py_None || !env.dealt || !env.hand_over) {
      PyRef fresh = PyRef::steal_or_throw(PyObject_CallMethodOneArg(self, g_deal, seed));
      const int restart = PyObject_IsTrue(fresh.get());
      if (restart < 0) throw ErrorAlreadySet{};
      if (restart) env.hands = 0;
      new_hand(env, attached(env.tables).tables->config().seats);
      env.dealt = true;
    }
    ChipSum chips;
    std::int64_t ended = 0;
    play_opponents(self, chips, ended);
    TablesObject& tables = attached(env.tables);
    env.hand_over = false;
    fill_from_rows(env.spare, env.new_arrays, tables);
    std::swap(env.handed, env.spare);
    PyRef info = new_dict();
    set_item(info.get(), g_action_mask, env.handed.mask);
    set_item(info.get(), g_unplayed_reward, chips.in_units(env.unit).get());
    set_item(info.get(), g_unplayed_hands, PyRef::steal_or_throw(PyLong_FromLongLong(ended)).get());
    set_item(info.get(), g_seat, PyRef::steal_or_throw(PyLong_FromLongLong(env.learner)).get());
    return PyTuple_Pack(2, env.handed.observation, info.get());
  });
}

// step(action) -> (observation, reward, terminated, truncated, info): the learner plays
// `action`, then the other seats play up to its next decision.
PyObject* holdem_step(PyObject* self, PyObject* action) noexcept {
  return guarded([&]() -> PyObject* {
    HoldemTable& env = as_holdem(self);
    if (env.hand_over) {
      raise(PyExc_RuntimeError, env.dealt ? "the hand is over: call reset() to deal the next one"
                                          : "call reset() before step()");
    }
    attached(env.tables);
    // Held for the call: the opponents' policies may run code that replaces the table.
    const PyRef held = PyRef::borrow(env.tables);
    TablesObject& tables = as_tables(held.get());
    const std::int64_t num_actions =
        static_cast<std::int64_t>(tables.tables->action_set().num_actions());
    std::int64_t index = -1;
    if (PyLong_CheckExact(action)) {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(action, &overflow);
      if (overflow == 0 && value >= 0 && value < num_actions && tables.mask_row(0)[value]) {
        index = value;
      }
    }
    bool illegal = false;
    if (index < 0) {
      // The slow path names what is wrong, or says to play a masked index as "CALL".
      PyRef checked =
          PyRef::steal_or_throw(PyObject_CallMethodOneArg(self, g_checked_action, action));
      illegal = checked.get() == Py_None;
      if (illegal) {
        index = kCall;
      } else {
        index = PyLong_AsLongLong(checked.get());
        if (index == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
      }
    }
    const std::size_t seats = tables.tables->config().seats;
    ChipSum chips;
    std::int64_t ended = 0;
    if (play_table(tables, 0, {PyRef::steal_or_throw(PyLong_FromLongLong(index)), index}, nullptr,
                   nullptr) < 0) {
      chips.add(tables.rewards_row(0)[env.learner]);
      ended = 1;
      new_hand(env, seats);
    }
    play_opponents(self, chips, ended);
    if (ended > 0) {
      // The next hand is dealt and played up to the learner's decision already; reset() hands
      // out its observation.
      env.hand_over = true;
      fill_with_zeros(env.spare, env.new_arrays, tables);
    } else {
      fill_from_rows(env.spare, env.new_arrays, tables);
    }
    std::swap(env.handed, env.spare);
    PyRef info = new_dict();
    set_item(info.get(), g_action_mask, env.handed.mask);
    set_item(info.get(), g_illegal_action, illegal ? Py_True : Py_False);
    set_item(info.get(), g_hands_ended, PyRef::steal_or_throw(PyLong_FromLongLong(ended)).get());
    PyRef reward = chips.in_units(env.unit);
    return PyTuple_Pack(5, env.handed.observation, reward.get(), ended > 0 ? Py_True : Py_False,
                        Py_False, info.get());
  });
}

PyObject* holdem_dealt(PyObject* self, void*) noexcept {
  return PyBool_FromLong(as_holdem(self).dealt);
}
PyObject* holdem_hand_over(PyObject* self, void*) noexcept {
  return PyBool_FromLong(as_holdem(self).hand_over);
}
PyObject* holdem_learner(PyObject* self, void*) noexcept {
  return PyLong_FromLongLong(as_holdem(self).learner);
}

PyGetSetDef kHoldemGetSet[] = {
    {"_dealt", holdem_dealt, nullptr, nullptr, nullptr},
    {"_hand_over", holdem_hand_over, nullptr, nullptr, nullptr},
    {"_learner", holdem_learner, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kHoldemMethods[] = {
    {"_configure", method(holdem_configure), METH_FASTCALL, nullptr},
    {"_attach", method(holdem_attach), METH_FASTCALL, nullptr},
    {"reset", method(holdem_reset), METH_FASTCALL | METH_KEYWORDS,
     "reset($self, /, *, seed=None, options=None)\n--\n\n"
     "Starts an episode (one hand) and plays the other seats up to the learner's decision."},
    {"step", holdem_step, METH_O,
     "step($self, action, /)\n--\n\n"
     "The learner plays `action`, then the other seats play up to its next decision."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kHoldemSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(holdem_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(holdem_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(holdem_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(holdem_clear)},
    {Py_tp_methods, kHoldemMethods},
    {Py_tp_getset, kHoldemGetSet},
    {Py_tp_doc, const_cast<char*>("The native core of tablesim_rl's Gymnasium environment.")},
    {0, nullptr},
};

PyType_Spec kHoldemSpec = {
    "tablesim_rl._tables.HoldemTable",
    sizeof(HoldemTable),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    kHoldemSlots,
};

void add_type(PyObject* module, PyType_Spec& spec, const char* name) {
  PyRef type = PyRef::steal_or_throw(PyType_FromSpec(&spec));
  if (PyModule_AddObjectRef(module, name, type.get()) < 0) throw ErrorAlreadySet{};
}

}  // namespace

void add_environment_types(PyObject* module) {
  if (g_observation == nullptr) {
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
  if (g_iterator_type == nullptr) {
    g_iterator_type = reinterpret_cast<PyTypeObject*>(
        PyRef::steal_or_throw(PyType_FromSpec(&kIteratorSpec)).release());
  }
  if (PyModule_AddObjectRef(module, "AgentIterator", reinterpret_cast<PyObject*>(g_iterator_type)) <
      0) {
    throw ErrorAlreadySet{};
  }
  add_type(module, kAecSpec, "AECTable");
  add_type(module, kHoldemSpec, "HoldemTable");
}

}  // namespace tablesim::py
