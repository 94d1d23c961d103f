// The native core of tablesim_rl.raw_env, PettingZoo's AEC environment for one table: the class
// raw_env derives from, so that agent_iter, last, step and reset, the calls of every decision,
// run here. PettingZoo's attributes (agents, agent_selection, rewards, _cumulative_rewards,
// terminations, truncations, infos, possible_agents) are slots of the type, read and assigned by
// Python code as before. raw_env supplies the rest and the hooks: `_deal(seed)` deals the hand
// reset() starts, `_refusal(action)` and `_refusal_outside_hand(action)` make the errors of a
// refused action.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "environment_support.hpp"
#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "tables_object.hpp"

namespace tablesim::py::environments {
namespace {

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

}  // namespace

void add_aec_types(PyObject* module) {
  if (g_iterator_type == nullptr) {
    g_iterator_type = reinterpret_cast<PyTypeObject*>(
        PyRef::steal_or_throw(PyType_FromSpec(&kIteratorSpec)).release());
  }
  if (PyModule_AddObjectRef(module, "AgentIterator", reinterpret_cast<PyObject*>(g_iterator_type)) <
      0) {
    throw ErrorAlreadySet{};
  }
  add_type(module, kAecSpec, "AECTable");
}

}  // namespace tablesim::py::environments
