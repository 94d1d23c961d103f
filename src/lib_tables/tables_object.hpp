// The native Tables object of tablesim_rl._tables, shared by the module's types: the output
// arrays it holds, the guard against use from two threads, and the step of one table that the
// environments call on every decision.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/errors.hpp"
#include "lib/py_ref.hpp"
#include "tables/tables.hpp"

namespace tablesim::py {

// The single format character of a native-order buffer item ('@' and '=' prefixes allowed).
inline char item_code(const Py_buffer& view) noexcept {
  const char* format = view.format != nullptr ? view.format : "B";
  if (format[0] == '@' || format[0] == '=') ++format;
  return format[0] != '\0' && format[1] == '\0' ? format[0] : '\0';
}

// A held buffer export, released on destruction.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { release(); }

  void get(PyObject* object, int flags) {
    release();
    if (PyObject_GetBuffer(object, &view_, flags) < 0) throw ErrorAlreadySet{};
    held_ = true;
  }
  // As get(), but false (and no error set) when `object` refuses the export.
  bool try_get(PyObject* object, int flags) noexcept {
    release();
    if (PyObject_GetBuffer(object, &view_, flags) < 0) {
      PyErr_Clear();
      return false;
    }
    held_ = true;
    return true;
  }
  void release() noexcept {
    if (held_) PyBuffer_Release(&view_);
    held_ = false;
  }
  const Py_buffer& view() const noexcept { return view_; }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// Holds a writable C-contiguous buffer of `count` items of type T whose format is one of `codes`.
// Throws (TypeError, ValueError set) when `object` is not one, naming it `name`.
template <class T>
T* writable_array(Buffer& buffer, PyObject* object, const char* name, std::string_view codes,
                  std::size_t count) {
  buffer.get(object, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT);
  const Py_buffer& view = buffer.view();
  const char code = item_code(view);
  if (code == '\0' || codes.find(code) == std::string_view::npos ||
      static_cast<std::size_t>(view.itemsize) != sizeof(T)) {
    PyErr_Format(PyExc_TypeError, "%s: wrong item type (format '%s')", name,
                 view.format != nullptr ? view.format : "B");
    throw ErrorAlreadySet{};
  }
  if (static_cast<std::size_t>(view.len) != count * sizeof(T)) {
    PyErr_Format(PyExc_ValueError, "%s: expected %zu items, got %zd", name, count,
                 view.len / view.itemsize);
    throw ErrorAlreadySet{};
  }
  return static_cast<T*>(view.buf);
}

struct TablesObject {
  PyObject_HEAD Buffer observations;
  Buffer masks;
  Buffer actors;
  Buffer rewards;
  Buffer dones;
  std::vector<std::int64_t> pending;  // the actions of the step being checked and applied
  std::optional<tables::Tables> tables;
  bool busy;

  // The output rows of table `table` (valid while the object lives).
  const float* observation_row(std::size_t table) const noexcept {
    return static_cast<const float*>(observations.view().buf) + table * tables->layout().size();
  }
  const bool* mask_row(std::size_t table) const noexcept {
    return static_cast<const bool*>(masks.view().buf) + table * tables->action_set().num_actions();
  }
  const std::int64_t* rewards_row(std::size_t table) const noexcept {
    return static_cast<const std::int64_t*>(rewards.view().buf) + table * tables->config().seats;
  }
  std::int32_t actor(std::size_t table) const noexcept {
    return static_cast<const std::int32_t*>(actors.view().buf)[table];
  }
};

inline TablesObject& as_tables(PyObject* self) noexcept {
  return *reinterpret_cast<TablesObject*>(self);
}

// Marks the object in use for the duration of one call: while step() or reset() runs without the
// interpreter lock, any other call from another thread is refused instead of reading or writing
// tables that the workers are changing.
class InUse {
 public:
  explicit InUse(TablesObject& object) : object_(object) {
    if (object_.busy) {
      raise(PyExc_RuntimeError, "Tables is in use by another thread (one call at a time)");
    }
    object_.busy = true;
  }
  ~InUse() { object_.busy = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  TablesObject& object_;
};

inline tables::Tables& live_tables(PyObject* self) {
  TablesObject& object = as_tables(self);
  if (!object.tables) raise(PyExc_RuntimeError, "Tables was not initialised");
  return *object.tables;
}

// The native Tables object `object` with its tables made, as a new reference; TypeError naming
// `name` otherwise.
PyRef checked_tables(PyObject* object, const char* name);

// An action index as the one-table step reads it: `index` is the argument's integer value,
// `value` the same clamped for the engine (below 0 or beyond int64: out of range).
struct PlayedAction {
  PyRef index;
  std::int64_t value;
};

// TypeError (the interpreter's) when `action` has no integer value.
PlayedAction read_action(PyObject* action);

// Steps table `table` with `action` for its seat to act, holding the interpreter lock (one
// table's step is shorter than handing the lock over). The other tables' rows read as after a
// step in which they were skipped. Returns the table seat to act next, or -1 when the hand ended
// (the table then holds its next hand). When `observation` and `mask` are given, the table's new
// observation and mask rows are copied into them (they may be the table's own rows). An action
// out of range or masked raises ValueError and changes nothing; the engine's errors as in step().
std::int32_t play_table(TablesObject& object, std::size_t table, const PlayedAction& action,
                        float* observation, std::int8_t* mask);

// Adds the environments' native cores (AECTable, AgentIterator, HoldemTable) to `module`.
void add_environment_types(PyObject* module);

}  // namespace tablesim::py
