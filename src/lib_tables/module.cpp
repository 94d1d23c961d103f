// tablesim_rl._tables: the batch of tables and the shared encoder, for the tablesim_rl package.
// Arguments are checked by the Python layer (tablesim_rl/tables.py) for friendly messages; the
// checks here keep the native side safe on any input.
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/argument_binding.hpp"
#include "lib/argument_conversion.hpp"
#include "lib/card_texts.hpp"
#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "lib/python_values.hpp"
#include "tables/actions.hpp"
#include "tables/observation.hpp"
#include "tables/tables.hpp"
#include "tables_object.hpp"

namespace tablesim::py {
namespace {

using tables::ActionSet;
using tables::HandRecord;
using tables::LegalActions;
using tables::ObservationLayout;
using tables::Tables;
using tables::TablesConfig;

// ---- conversions -------------------------------------------------------------------------------

std::size_t to_size(PyObject* object, const char* name) {
  // Converts through to_u64 under the argument's name, so a bad value raises naming it, then
  // refuses with OverflowError any value that does not fit size_t, which can only happen where
  // size_t is narrower than 64 bits.
  const std::uint64_t value = convert_argument(name, [&] { return to_u64(object); });
  if (value > std::numeric_limits<std::size_t>::max()) raise(PyExc_OverflowError, name);
  return static_cast<std::size_t>(value);
}

bool to_bool(PyObject* object) {
  // PyObject_IsTrue returns -1 on error, 0 or 1 otherwise, so any object is accepted by its truth
  // value (0, empty list and None are false) and only a failing __bool__ or __len__ propagates.
  const int truth = PyObject_IsTrue(object);
  if (truth < 0) throw ErrorAlreadySet{};
  return truth != 0;
}

std::vector<std::uint64_t> to_u64_list(PyObject* object, const char* name) {
  // PySequence_Fast turns any iterable into a list or tuple and uses name as the TypeError message
  // when it cannot; items are then converted in order and the first bad one aborts the whole list
  // under that name.
  PyRef sequence = PyRef::steal_or_throw(PySequence_Fast(object, name));
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
  std::vector<std::uint64_t> values;
  values.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    values.push_back(convert_argument(
        name, [&] { return to_u64(PySequence_Fast_GET_ITEM(sequence.get(), i)); }));
  }
  return values;
}

std::vector<double> to_double_list(PyObject* object, const char* name) {
  PyRef sequence = PyRef::steal_or_throw(PySequence_Fast(object, name));
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence.get());
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    // PyFloat_AsDouble takes floats, ints and objects with __float__ or __index__; -1.0 is a
    // legitimate item, so only PyErr_Occurred tells a failed conversion apart from a real -1.0.
    const double value = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(sequence.get(), i));
    if (value == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    values.push_back(value);
  }
  return values;
}

// Uses the two interpreter singletons, so building the value allocates nothing and cannot fail.
PyRef new_bool(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }

PyRef new_size(std::size_t value) { return PyRef::steal_or_throw(PyLong_FromSize_t(value)); }

std::size_t table_index(const Tables& tables, PyObject* object) {
  const std::size_t index = to_size(object, "table");
  // Bounds the index by num_tables: with num_tables 8, indices 0 to 7 pass and 8 raises IndexError
  // with both numbers in the message.
  if (index >= tables.config().num_tables) {
    PyErr_Format(PyExc_IndexError, "table %zu is out of range (num_tables is %zu)", index,
                 tables.config().num_tables);
    throw ErrorAlreadySet{};
  }
  return index;
}

// Runs `work` without the interpreter lock, then rethrows what it threw.
template <class Work>
void without_gil(Work&& work) {
  // The thread-state macros open and close a block that an exception must not leave, since
  // Py_END_ALLOW_THREADS has to run to reacquire the lock; the exception is caught and stored here
  // and rethrown only once the lock is held again. work must not touch Python objects.
  std::exception_ptr error;
  Py_BEGIN_ALLOW_THREADS try { work(); } catch (...) {
    error = std::current_exception();
  }
  Py_END_ALLOW_THREADS if (error) std::rethrow_exception(error);
}

PyObject* tables_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    // All fifteen arguments are required ("O" each) and bound to a[] in this order, so a[10] to
    // a[14] are the five output arrays used below.
    static const char* names[] = {"num_tables", "seats",   "stacks",          "minimum_bet",
                                  "seed",       "threads", "raise_fractions", "fold_when_free",
                                  "raw_units",  "record",  "observations",    "masks",
                                  "actors",     "rewards", "dones",           nullptr};
    PyObject* a[15];
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOOOOOOOOO:Tables",
                                     const_cast<char**>(names), &a[0], &a[1], &a[2], &a[3], &a[4],
                                     &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11], &a[12],
                                     &a[13], &a[14])) {
      throw ErrorAlreadySet{};
    }
    // Every argument is converted and the config checked before anything is allocated, so a
    // failure up to check_config leaves nothing to clean up.
    TablesConfig config;
    config.num_tables = to_size(a[0], "num_tables");
    config.seats = to_size(a[1], "seats");
    config.stacks = to_u64_list(a[2], "stacks");
    config.minimum_bet = convert_argument("minimum_bet", [&] { return to_u64(a[3]); });
    config.seed = convert_argument("seed", [&] { return to_u64(a[4]); });
    config.threads = to_size(a[5], "threads");
    config.raise_fractions = to_double_list(a[6], "raise_fractions");
    config.fold_when_free = to_bool(a[7]);
    config.raw_units = to_bool(a[8]);
    config.record = to_bool(a[9]);
    if (std::optional<std::string> problem = tables::check_config(config)) {
      raise(PyExc_ValueError, problem->c_str());
    }

    // If any later step throws, self's reference is dropped and tables_dealloc runs, so the C++
    // members are constructed right after allocation, before any call that can fail, to give that
    // destructor valid objects. The tables optional stays empty until the end, which
    // checked_tables reads as not a usable object.
    PyRef self = PyRef::steal_or_throw(type->tp_alloc(type, 0));
    TablesObject& object = as_tables(self.get());
    // tp_alloc zero-fills; construct the C++ members in place (destroyed in tables_dealloc).
    new (&object.observations) Buffer();
    new (&object.masks) Buffer();
    new (&object.actors) Buffer();
    new (&object.rewards) Buffer();
    new (&object.dones) Buffer();
    new (&object.pending) std::vector<std::int64_t>();
    new (&object.tables) std::optional<Tables>();
    object.busy = false;

    const std::size_t n = config.num_tables;
    // Each table gets one mask entry per discrete action: with raise_fractions [0.5, 1.0] that is
    // 5 entries, so masks must hold n * 5 items.
    const std::size_t actions = config.raise_fractions.size() + 3;
    const std::size_t obs_size = ObservationLayout(config.seats).size();
    tables::Outputs outputs;
    // Each output must be a writable buffer with exactly n times the row size items and one of the
    // listed item format codes (for example "il" for actors, "lq" for rewards). Its view is held
    // in the matching Buffer member until tables_dealloc, and the tables write their results
    // straight into the caller's memory.
    outputs.observations =
        writable_array<float>(object.observations, a[10], "observations", "f", n * obs_size);
    outputs.masks = writable_array<bool>(object.masks, a[11], "masks", "?", n * actions);
    outputs.actors = writable_array<std::int32_t>(object.actors, a[12], "actors", "il", n);
    outputs.rewards =
        writable_array<std::int64_t>(object.rewards, a[13], "rewards", "lq", n * config.seats);
    outputs.dones = writable_array<bool>(object.dones, a[14], "dones", "?", n);
    // One pending slot per table, reused by step and play so neither call allocates for its
    // actions.
    object.pending.resize(n);
    // Emplaced only after every output view is held, so the tables never see a pointer into a
    // buffer that failed to open.
    object.tables.emplace(std::move(config), outputs);
    Tables& tables = *object.tables;
    // The first reset fills every output row before the object is returned; nullopt passes no base
    // seed.
    without_gil([&] { tables.reset(std::nullopt); });
    return self.release();
  });
}

void tables_dealloc(PyObject* self) noexcept {
  TablesObject& object = as_tables(self);
  PyTypeObject* type = Py_TYPE(self);
  // Destroyed in reverse order of construction: the tables go first because they hold pointers
  // into the buffers below. The type is decremented after tp_free because the instance of a heap
  // type owns a reference to it.
  object.tables.~optional();
  object.pending.~vector();
  object.dones.~Buffer();
  object.rewards.~Buffer();
  object.actors.~Buffer();
  object.masks.~Buffer();
  object.observations.~Buffer();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* tables_reset(PyObject* self, PyObject* seed) noexcept {
  return guarded([&]() -> PyObject* {
    Tables& tables = live_tables(self);
    std::optional<std::uint64_t> base;
    // None passes no base seed; any other value must convert to an unsigned 64-bit integer.
    if (seed != Py_None) base = convert_argument("seed", [&] { return to_u64(seed); });
    // Taken before the lock is released and held until the reset returns.
    InUse in_use(as_tables(self));
    without_gil([&] { tables.reset(base); });
    Py_RETURN_NONE;
  });
}

// Copies an integer array of one entry per table into `out`; values beyond int64 become an
// out-of-range value (INT64_MIN), which check_actions refuses.
void read_actions(PyObject* actions, std::size_t count, std::vector<std::int64_t>& out) {
  Buffer buffer;
  // Asks for strides and format, so non-contiguous and strided integer arrays are accepted as well
  // as plain ones.
  buffer.get(actions, PyBUF_STRIDES | PyBUF_FORMAT);
  const Py_buffer& view = buffer.view();
  const char code = item_code(view);
  // The message prints the shape like a Python tuple: shape (3, 4) gives "(3, 4)", a 1-d length 5
  // gives "(5,)", and a 0-d array gives "()".
  if (view.ndim != 1 || static_cast<std::size_t>(view.shape[0]) != count) {
    std::string shape = "(";
    for (int i = 0; i < view.ndim; ++i) {
      shape += std::to_string(view.shape[i]);
      shape += i + 1 < view.ndim ? ", " : (view.ndim == 1 ? ",)" : ")");
    }
    if (view.ndim == 0) shape += ")";
    PyErr_Format(PyExc_ValueError, "actions must have shape (%zu,) (one per table), got %s", count,
                 shape.c_str());
    throw ErrorAlreadySet{};
  }
  const char* base = static_cast<const char*>(view.buf);
  const Py_ssize_t stride = view.strides[0];
  // The dummy argument only picks T. A format code whose itemsize differs from sizeof(T) yields
  // false and so TypeError. Items are read with memcpy because a strided view need not be aligned
  // for T.
  auto copy = [&]<class T>(T) {
    if (static_cast<std::size_t>(view.itemsize) != sizeof(T)) return false;
    if constexpr (std::is_signed_v<T> && sizeof(T) == sizeof(std::int64_t)) {
      // Only signed 64-bit items can be copied bytewise; every other type goes through the
      // per-item loop.
      if (stride == sizeof(T)) {  // the common case: a contiguous int64 array
        std::memcpy(out.data(), base, count * sizeof(T));
        return true;
      }
    }
    for (std::size_t t = 0; t < count; ++t) {
      T value;
      std::memcpy(&value, base + static_cast<Py_ssize_t>(t) * stride, sizeof(T));
      if constexpr (std::is_unsigned_v<T>) {
        // Without this mapping the cast would wrap: an unsigned 64-bit 2^64-1 would become -1,
        // which step treats as skipping the table instead of refusing it.
        out[t] = value > static_cast<T>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::min()
                     : static_cast<std::int64_t>(value);
      } else {
        out[t] = static_cast<std::int64_t>(value);
      }
    }
    return true;
  };
  bool copied = false;
  // Maps buffer item codes to C types; codes outside this list, such as floats and bools, leave
  // copied false and raise TypeError.
  switch (code) {
    case 'b':
      copied = copy(static_cast<signed char>(0));
      break;
    case 'B':
      copied = copy(static_cast<unsigned char>(0));
      break;
    case 'h':
      copied = copy(static_cast<short>(0));
      break;
    case 'H':
      copied = copy(static_cast<unsigned short>(0));
      break;
    case 'i':
      copied = copy(0);
      break;
    case 'I':
      copied = copy(0u);
      break;
    case 'l':
      copied = copy(0l);
      break;
    case 'L':
      copied = copy(0ul);
      break;
    case 'q':
      copied = copy(0ll);
      break;
    case 'Q':
      copied = copy(0ull);
      break;
    case 'n':
      copied = copy(static_cast<Py_ssize_t>(0));
      break;
    case 'N':
      copied = copy(static_cast<std::size_t>(0));
      break;
    default:
      break;
  }
  if (!copied) {
    // A buffer without a format string holds unsigned bytes under the buffer protocol, so "B" is
    // shown in that case.
    PyErr_Format(PyExc_TypeError, "actions must be an integer array, got item format '%s'",
                 view.format != nullptr ? view.format : "B");
    throw ErrorAlreadySet{};
  }
}

PyObject* tables_step(PyObject* self, PyObject* actions) noexcept {
  return guarded([&]() -> PyObject* {
    Tables& tables = live_tables(self);
    TablesObject& object = as_tables(self);
    InUse in_use(object);
    // All actions are read and checked before any table moves, so a bad entry raises and leaves
    // every table unchanged.
    read_actions(actions, tables.config().num_tables, object.pending);
    const std::span<const std::int64_t> pending(object.pending);
    if (const std::optional<tables::BadAction> bad = tables.check_actions(pending)) {
      if (bad->reason == tables::BadAction::Reason::OutOfRange) {
        // The upper bound shown is num_actions - 1: with 5 actions, 0 to 4 are valid and -1 skips
        // the table.
        PyErr_Format(PyExc_ValueError,
                     "table %zu: action %lld is out of range (use -1 to skip a table, or 0 to "
                     "%zu)",
                     bad->table, static_cast<long long>(bad->value),
                     tables.action_set().num_actions() - 1);
      } else {
        PyErr_Format(PyExc_ValueError, "table %zu: action %lld is masked (not legal now)",
                     bad->table, static_cast<long long>(bad->value));
      }
      throw ErrorAlreadySet{};
    }
    // Validated above, so the GIL-free step receives only actions check_actions accepted.
    without_gil([&] { tables.step(pending); });
    Py_RETURN_NONE;
  });
}

// play(table, action[, observation, mask]): one table's step for callers that drive a single
// table, without building an action array (see play_table). A non-integer action raises
// TypeError, one out of range or masked ValueError, an unusable output array TypeError or
// ValueError; nothing changes then.
PyObject* tables_play(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    // The two output arrays come together or not at all; with nargs 2 nothing is copied back.
    if (nargs != 2 && nargs != 4) {
      raise(PyExc_TypeError, "play() takes table and action, and optionally observation and mask");
    }
    Tables& tables = live_tables(self);
    const std::size_t table = table_index(tables, args[0]);
    const PlayedAction action = read_action(args[1]);
    Buffer observation_out;
    Buffer mask_out;
    float* observation = nullptr;
    std::int8_t* mask = nullptr;
    if (nargs == 4) {
      observation = writable_array<float>(observation_out, args[2], "observation", "f",
                                          tables.layout().size());
      // The mask output accepts bool, signed or unsigned byte items, all one byte wide, matching
      // the byte-wise copy in play_table.
      mask = writable_array<std::int8_t>(mask_out, args[3], "mask", "?bB",
                                         tables.action_set().num_actions());
    }
    // play_table returns -1 when the table's hand is done, else the table's actor, and the value
    // is returned as a Python int.
    return PyLong_FromLong(play_table(as_tables(self), table, action, observation, mask));
  });
}

PyObject* tables_observe(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    // out is filled in place and returned itself, so the caller gets back the array it passed.
    if (nargs != 3) raise(PyExc_TypeError, "observe() takes table, seat and out");
    Tables& tables = live_tables(self);
    InUse in_use(as_tables(self));
    const std::size_t table = table_index(tables, args[0]);
    const std::size_t seat = to_size(args[1], "seat");
    if (seat >= tables.config().seats) {
      PyErr_Format(PyExc_IndexError, "seat %zu is out of range (seats is %zu)", seat,
                   tables.config().seats);
      throw ErrorAlreadySet{};
    }
    Buffer out;
    float* values = writable_array<float>(out, args[2], "out", "f", tables.layout().size());
    // observe returns false when the seat takes no part in the current hand, which is reported as
    // ValueError rather than leaving out stale.
    if (!tables.observe(table, seat, values)) {
      PyErr_Format(PyExc_ValueError, "seat %zu of table %zu is not dealt into the current hand",
                   seat, table);
      throw ErrorAlreadySet{};
    }
    return PyRef::borrow(args[2]).release();
  });
}

PyRef legal_tuple(const LegalActions& legal) {
  // PyTuple_SET_ITEM steals each released reference. min_raise and max_raise are None whenever
  // can_raise is false, so callers test can_raise first.
  PyRef tuple = PyRef::steal_or_throw(PyTuple_New(4));
  PyTuple_SET_ITEM(tuple.get(), 0, new_u64(legal.to_call).release());
  PyTuple_SET_ITEM(tuple.get(), 1, new_bool(legal.can_raise).release());
  PyTuple_SET_ITEM(tuple.get(), 2,
                   (legal.can_raise ? new_u64(legal.min_raise) : PyRef::borrow(Py_None)).release());
  PyTuple_SET_ITEM(tuple.get(), 3,
                   (legal.can_raise ? new_u64(legal.max_raise) : PyRef::borrow(Py_None)).release());
  return tuple;
}

PyObject* tables_legal(PyObject* self, PyObject* table) noexcept {
  return guarded([&]() -> PyObject* {
    Tables& tables = live_tables(self);
    InUse in_use(as_tables(self));
    return legal_tuple(tables.legal(table_index(tables, table))).release();
  });
}

PyObject* tables_action_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 2) raise(PyExc_TypeError, "action_text() takes table and index");
    Tables& tables = live_tables(self);
    InUse in_use(as_tables(self));
    const std::size_t table = table_index(tables, args[0]);
    const std::size_t index = to_size(args[1], "index");
    // A nullopt does not say why, so the message compares index with num_actions: at or above it
    // is out of range, below it the action is masked.
    const std::optional<Action> action = tables.action(table, index);
    if (!action) {
      PyErr_Format(
          PyExc_ValueError, "table %zu: action %zu is %s", table, index,
          index >= tables.action_set().num_actions() ? "out of range" : "masked (not legal now)");
      throw ErrorAlreadySet{};
    }
    return new_str(action->to_string()).release();
  });
}

PyObject* tables_start_hand(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 4) raise(PyExc_TypeError, "start_hand() takes table, stacks, seed, table_seats");
    Tables& tables = live_tables(self);
    const std::size_t table = table_index(tables, args[0]);
    const std::vector<std::uint64_t> stacks = to_u64_list(args[1], "stacks");
    const std::uint64_t seed = convert_argument("seed", [&] { return to_u64(args[2]); });
    const std::vector<std::uint64_t> seats = to_u64_list(args[3], "table_seats");
    const std::size_t width = tables.config().seats;
    // Needs 2 to seats players and one table seat per stack: with seats 6, stacks [100, 200] and
    // table_seats [0, 3] pass, while three stacks with two seats fail.
    if (stacks.size() < 2 || stacks.size() > width || seats.size() != stacks.size()) {
      raise(PyExc_ValueError, "start_hand() needs 2 to seats stacks and one table seat each");
    }
    std::vector<std::uint8_t> table_seats;
    std::vector<bool> taken(width, false);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < stacks.size(); ++i) {
      // taken marks seats already used, so table_seats [0, 0] or a seat at or above seats raises
      // before the tables are touched.
      if (seats[i] >= width || taken[seats[i]]) {
        raise(PyExc_ValueError, "table_seats must be distinct seats below seats");
      }
      taken[seats[i]] = true;
      table_seats.push_back(static_cast<std::uint8_t>(seats[i]));
      // Written as a subtraction from the limit so the check itself cannot wrap; the running total
      // therefore never exceeds INT64_MAX.
      if (stacks[i] >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - total) {
        raise(PyExc_ValueError,
              "the stacks add up to more than 9223372036854775807 chips, so a reward could "
              "overflow int64");
      }
      total += stacks[i];
    }
    // Taken only after every check passes; start_hand then runs with the lock held.
    InUse in_use(as_tables(self));
    tables.start_hand(table, stacks, seed, table_seats);
    Py_RETURN_NONE;
  });
}

PyRef set_item(PyObject* dict, const char* key, PyRef value) {
  // PyDict_SetItemString adds its own reference and does not steal, so the value is returned to
  // let the caller keep or drop its reference.
  if (PyDict_SetItemString(dict, key, value.get()) < 0) throw ErrorAlreadySet{};
  return value;
}

PyRef record_dict(const HandRecord& record) {
  PyRef dict = PyRef::steal_or_throw(PyDict_New());
  // table_seats, hole_cards and final_balances are indexed by the count of balances, so every
  // record must give all four lists the same length.
  const std::size_t count = record.balances.size();
  set_item(dict.get(), "rules", new_str("tablesim"));
  set_item(dict.get(), "table", new_size(record.table));
  set_item(dict.get(), "hand", new_u64(record.hand));
  set_item(dict.get(), "seed", new_u64(record.seed));
  PyRef players = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(count)));
  PyRef holes = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(count)));
  PyRef finals = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(count)));
  for (std::size_t i = 0; i < count; ++i) {
    // Player ids are "p" plus the table seat: table seat 3 gives "p3".
    std::string id(1, 'p');
    id += std::to_string(record.table_seats[i]);
    PyRef player = PyRef::steal_or_throw(PyTuple_New(2));
    PyTuple_SET_ITEM(player.get(), 0, new_str(id).release());
    PyTuple_SET_ITEM(player.get(), 1, new_u64(record.balances[i]).release());
    PyList_SET_ITEM(players.get(), static_cast<Py_ssize_t>(i), player.release());
    PyList_SET_ITEM(holes.get(), static_cast<Py_ssize_t>(i),
                    new_card_list(record.hole_cards[i]).release());
    PyList_SET_ITEM(finals.get(), static_cast<Py_ssize_t>(i),
                    new_u64(record.final_balances[i]).release());
  }
  set_item(dict.get(), "players", std::move(players));
  set_item(dict.get(), "minimum_bet", new_u64(record.minimum_bet));
  set_item(dict.get(), "hole_cards", std::move(holes));
  set_item(dict.get(), "board", new_card_list(record.board));
  set_item(dict.get(), "actions",
           new_list(record.actions, [](const std::string& text) { return new_str(text); }));
  set_item(dict.get(), "final_balances", std::move(finals));
  return dict;
}

PyObject* tables_take_records(PyObject* self, PyObject*) noexcept {
  return guarded([&]() -> PyObject* {
    Tables& tables = live_tables(self);
    InUse in_use(as_tables(self));
    // Each HandRecord becomes one dict via record_dict, in the order take_records returns them.
    const std::vector<HandRecord> records = tables.take_records();
    return new_list(records, record_dict).release();
  });
}

// The fast-call functions take (self, args, nargs), not the PyCFunction signature, so they are
// cast through a plain function pointer and flagged METH_FASTCALL so the interpreter calls them
// with their real signature.
PyMethodDef kTablesMethods[] = {
    {"reset", tables_reset, METH_O, nullptr},
    {"step", tables_step, METH_O, nullptr},
    {"play", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tables_play)),
     METH_FASTCALL, nullptr},
    {"observe", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tables_observe)),
     METH_FASTCALL, nullptr},
    {"legal", tables_legal, METH_O, nullptr},
    {"action_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tables_action_text)),
     METH_FASTCALL, nullptr},
    {"start_hand", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tables_start_hand)),
     METH_FASTCALL, nullptr},
    {"take_records", tables_take_records, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kTablesSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(tables_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(tables_dealloc)},
    {Py_tp_methods, kTablesMethods},
    {Py_tp_doc, const_cast<char*>("The native batch of tables behind tablesim_rl.Tables.")},
    {0, nullptr},
};

// Instances are sizeof(TablesObject) bytes with no variable part. The default flags only, with no
// base-type flag, mean the type cannot be subclassed from Python.
PyType_Spec kTablesSpec = {
    "tablesim_rl._tables.Tables", sizeof(TablesObject), 0, Py_TPFLAGS_DEFAULT, kTablesSlots,
};

// ---- module functions --------------------------------------------------------------------------

std::size_t layout_width(PyObject* seats) {
  const std::size_t width = to_size(seats, "seats");
  // Accepts 2 to kMaxSeats; anything else raises ValueError naming the bound and the value.
  if (width < 2 || width > tables::kMaxSeats) {
    PyErr_Format(PyExc_ValueError, "seats must be from 2 to %zu, got %zu", tables::kMaxSeats,
                 width);
    throw ErrorAlreadySet{};
  }
  return width;
}

PyObject* observation_layout(PyObject*, PyObject* seats) noexcept {
  return guarded([&]() -> PyObject* {
    const ObservationLayout layout(layout_width(seats));
    // Each field becomes (name, start, length), its slice of the flat observation vector.
    return new_list(layout.fields(),
                    [](const ObservationLayout::Field& field) {
                      PyRef tuple = PyRef::steal_or_throw(PyTuple_New(3));
                      PyTuple_SET_ITEM(tuple.get(), 0, new_str(field.name).release());
                      PyTuple_SET_ITEM(tuple.get(), 1, new_size(field.start).release());
                      PyTuple_SET_ITEM(tuple.get(), 2, new_size(field.length).release());
                      return tuple;
                    })
        .release();
  });
}

PyObject* observation_size(PyObject*, PyObject* seats) noexcept {
  return guarded([&]() -> PyObject* {
    return new_size(ObservationLayout(layout_width(seats)).size()).release();
  });
}

PyObject* hand_seed(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 3) raise(PyExc_TypeError, "hand_seed() takes seed, table and hand");
    // Each of the three arguments must be an unsigned 64-bit integer; the result is
    // tables::hand_seed of them as an int.
    const std::uint64_t seed = convert_argument("seed", [&] { return to_u64(args[0]); });
    const std::uint64_t table = convert_argument("table", [&] { return to_u64(args[1]); });
    const std::uint64_t hand = convert_argument("hand", [&] { return to_u64(args[2]); });
    return new_u64(tables::hand_seed(seed, table, hand)).release();
  });
}

// legal(stack, committed, bet_level, minimum_bet) -> (to_call, can_raise, min_raise, max_raise)
PyObject* legal(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 4)
      raise(PyExc_TypeError, "legal() takes stack, committed, bet_level, minimum_bet");
    std::uint64_t v[4];
    // Converted with to_u64 directly rather than through convert_argument, so an error here does
    // not carry an argument name.
    for (int i = 0; i < 4; ++i) v[i] = to_u64(args[i]);
    return legal_tuple(tables::legal_actions(v[0], v[1], v[2], v[3])).release();
  });
}

// discrete(stack, committed, bet_level, minimum_bet, pot, raise_fractions, fold_when_free)
//   -> list of the action text of every index, None where masked
PyObject* discrete(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return guarded([&]() -> PyObject* {
    if (nargs != 7) raise(PyExc_TypeError, "discrete() takes 7 arguments");
    // The first five arguments are stack, committed, bet_level, minimum_bet and pot, with pot in
    // v[4] passed to each action lookup.
    std::uint64_t v[5];
    for (int i = 0; i < 5; ++i) v[i] = to_u64(args[i]);
    const std::vector<double> fractions = to_double_list(args[5], "raise_fractions");
    // Checked before the ActionSet is built, so oversized fraction lists never reach it.
    if (fractions.size() > ActionSet::kMaxFractions) {
      raise(PyExc_ValueError, "too many raise_fractions");
    }
    const ActionSet set(fractions, to_bool(args[6]));
    const LegalActions legal = tables::legal_actions(v[0], v[1], v[2], v[3]);
    PyRef list = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(set.num_actions())));
    for (std::size_t i = 0; i < set.num_actions(); ++i) {
      // set.action returns nullopt for a masked index, which becomes None in the list.
      const std::optional<Action> action = set.action(legal, v[4], i);
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                      (action ? new_str(action->to_string()) : PyRef::borrow(Py_None)).release());
    }
    return list.release();
  });
}

template <class F>
PyCFunction fastcall(F function) {
  // The same cast the method table spells out inline.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef kModuleMethods[] = {
    {"observation_layout", observation_layout, METH_O, nullptr},
    {"observation_size", observation_size, METH_O, nullptr},
    {"hand_seed", fastcall(hand_seed), METH_FASTCALL, nullptr},
    {"legal", fastcall(legal), METH_FASTCALL, nullptr},
    {"discrete", fastcall(discrete), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// m_size 0: the module keeps no per-module state.
PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "tablesim_rl._tables",
    "Native batch of tablesim tables and the observation encoder behind tablesim_rl.",
    0,
    kModuleMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* create_module() noexcept {
  return guarded([&]() -> PyObject* {
    // If any later step fails, the module reference is dropped and the half-built module freed.
    PyRef module = PyRef::steal_or_throw(PyModule_Create(&kModuleDef));
    create_card_texts();
    PyRef type = PyRef::steal_or_throw(PyType_FromSpec(&kTablesSpec));
    // PyModule_AddObjectRef does not steal, so the module holds its own reference and type drops
    // this one on return.
    if (PyModule_AddObjectRef(module.get(), "Tables", type.get()) < 0) throw ErrorAlreadySet{};
    add_environment_types(module.get());
    if (PyModule_AddIntConstant(module.get(), "MAX_SEATS", tables::kMaxSeats) < 0 ||
        PyModule_AddIntConstant(module.get(), "HISTORY_WIDTH", tables::kHistoryWidth) < 0 ||
        PyModule_AddIntConstant(module.get(), "MAX_RAISE_FRACTIONS", ActionSet::kMaxFractions) <
            0) {
      throw ErrorAlreadySet{};
    }
    return module.release();
  });
}

}  // namespace

PyRef checked_tables(PyObject* object, const char* name) {
  // Comparing the dealloc slot with tables_dealloc accepts only instances of this type. An
  // instance whose tables were never constructed is refused too.
  if (PyType_GetSlot(Py_TYPE(object), Py_tp_dealloc) != reinterpret_cast<void*>(tables_dealloc) ||
      !as_tables(object).tables) {
    PyErr_Format(PyExc_TypeError, "%s must be a tablesim_rl._tables.Tables, got %R", name, object);
    throw ErrorAlreadySet{};
  }
  return PyRef::borrow(object);
}

PlayedAction read_action(PyObject* action) {
  // PyNumber_Index accepts ints and objects with __index__ and raises TypeError for floats. The
  // index is kept so error messages can show the caller's own value with %S.
  PyRef index = PyRef::steal_or_throw(PyNumber_Index(action));
  int overflow = 0;
  // With overflow set the value is -1 without an error, so PyErr_Occurred alone decides whether
  // conversion failed.
  long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
  // -1 skips a table in step(); here it is out of range like any other negative value.
  if (overflow != 0 || value < 0) value = std::numeric_limits<std::int64_t>::min();
  return {std::move(index), static_cast<std::int64_t>(value)};
}

std::int32_t play_table(TablesObject& object, std::size_t table, const PlayedAction& action,
                        float* observation, std::int8_t* mask) {
  Tables& tables = *object.tables;
  InUse in_use(object);
  // Every other table gets -1 so it is skipped; only the chosen table receives action.value.
  std::fill(object.pending.begin(), object.pending.end(), std::int64_t{-1});
  object.pending[table] = action.value;
  const std::span<const std::int64_t> pending(object.pending);
  // Checked before stepping, so a refused action leaves every table as it was.
  if (const std::optional<tables::BadAction> bad = tables.check_actions(pending)) {
    PyErr_Format(PyExc_ValueError, "table %zu: action %S is %s", table, action.index.get(),
                 bad->reason == tables::BadAction::Reason::OutOfRange ? "out of range"
                                                                      : "masked (not legal now)");
    throw ErrorAlreadySet{};
  }
  // Unlike Tables.step, this steps with the lock held.
  tables.step(pending);
  if (observation != nullptr) {
    // memmove: the outputs may be the table's own rows.
    std::memmove(observation, object.observation_row(table),
                 tables.layout().size() * sizeof(float));
    // The mask row is num_actions one-byte entries, so this copies that many bytes.
    std::memmove(mask, object.mask_row(table), tables.action_set().num_actions());
  }
  // A finished hand returns -1 instead of an actor.
  if (static_cast<const bool*>(object.dones.view().buf)[table]) return -1;
  return object.actor(table);
}

}  // namespace tablesim::py

PyMODINIT_FUNC PyInit__tables() { return tablesim::py::create_module(); }
