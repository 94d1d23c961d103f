// The native core of tablesim_rl.HoldemEnv, Gymnasium's single-agent environment: the class
// HoldemEnv derives from, so that step and reset, with the opponents' decisions in between
// (their policies called from here), run without Python frames. HoldemEnv supplies the rest and
// the hooks: `_deal(seed)` deals the hand reset() starts, `_checked_action(action)` judges an
// action that is not a legal int.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "environment_support.hpp"
#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "tables_object.hpp"

namespace tablesim::py::environments {
namespace {

constexpr std::int64_t kCall = 1;  // index of "CALL", legal at every decision
// Hands a table may finish in one run of the opponents before the learner's seat gets a
// decision (the same limit as HoldemVectorEnv's); beyond it the loop stops with an error
// instead of hanging.
constexpr std::int64_t kMaxUnplayedHands = 10'000;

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

}  // namespace

void add_holdem_type(PyObject* module) { add_type(module, kHoldemSpec, "HoldemTable"); }

}  // namespace tablesim::py::environments
