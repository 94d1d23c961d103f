#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "errors.hpp"
#include "game/game_state.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "game/views.hpp"
#include "py_ref.hpp"

namespace tablesim::py {

// Users of an object: 0 free, n > 0 readers in progress, kModifying while a call changes it.
using UseCount = std::int64_t;
inline constexpr UseCount kModifying = -1;

// A read use for the lifetime of the guard. Refused with RuntimeError "Already mutably borrowed"
// while the object is being modified.
class ReadUse {
 public:
  explicit ReadUse(UseCount& count) : count_(count) {
    if (count_ == kModifying) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++count_;
  }
  ~ReadUse() { --count_; }
  ReadUse(const ReadUse&) = delete;
  ReadUse& operator=(const ReadUse&) = delete;

 private:
  UseCount& count_;
};

// The one modifying use for the lifetime of the guard. Refused with RuntimeError "Already
// borrowed" while any other call uses the object.
class WriteUse {
 public:
  explicit WriteUse(UseCount& count) : count_(count) {
    if (count_ != 0) raise(PyExc_RuntimeError, "Already borrowed");
    count_ = kModifying;
  }
  ~WriteUse() { count_ = 0; }
  WriteUse(const WriteUse&) = delete;
  WriteUse& operator=(const WriteUse&) = delete;

 private:
  UseCount& count_;
};

// The instance layout every class of the module shares: the header, the use count and one C++
// value that the instance owns.
template <class Value>
struct Instance {
  PyObject ob_base;  // PyObject_HEAD
  UseCount uses;
  Value value;
};

template <class Value>
Instance<Value>& instance_of(PyObject* self) noexcept {
  return *reinterpret_cast<Instance<Value>*>(self);
}

// A new instance of `type` (whose layout is Instance<Value>) that takes over `value`; the use
// count is 0. If allocation fails, the allocation error is raised and `value` is destroyed.
// Memory of a few dropped instances of one class, kept for the next ones: an agent loop makes and
// drops an environment and a seat object at every action. Only touched under the interpreter lock.
template <class Value>
struct SpareInstances {
  static constexpr int kCapacity = 8;
  static inline PyObject* objects[kCapacity] = {};
  static inline PyTypeObject* type = nullptr;  // the class whose memory is kept
  static inline int count = 0;
};

// Memory for a new instance of `type`: a kept one when there is one, else from tp_alloc.
template <class Value>
PyObject* allocate_instance(PyTypeObject* type) noexcept {
  using Spare = SpareInstances<Value>;
  if (Spare::count > 0 && Spare::type == type) {
    return PyObject_Init(Spare::objects[--Spare::count], type);
  }
  return type->tp_alloc(type, 0);
}

template <class Value>
PyRef new_instance(PyTypeObject* type, Value value) {
  static_assert(std::is_nothrow_move_constructible_v<Value>);
  PyRef object = PyRef::steal_or_throw(allocate_instance<Value>(type));
  auto& instance = instance_of<Value>(object.get());
  instance.uses = 0;
  std::construct_at(&instance.value, std::move(value));
  return object;
}

// A new instance of `type` whose value is made in place: default-constructed, then filled by
// `fill(Value&)`. If `fill` throws, the instance is destroyed and the exception goes on.
template <class Value, class Fill>
PyRef new_instance_in_place(PyTypeObject* type, Fill&& fill) {
  static_assert(std::is_nothrow_default_constructible_v<Value>);
  PyRef object = PyRef::steal_or_throw(allocate_instance<Value>(type));
  auto& instance = instance_of<Value>(object.get());
  instance.uses = 0;
  std::construct_at(&instance.value);
  fill(instance.value);
  return object;
}

// tp_dealloc of every class: destroys the value, frees the memory, drops the type's reference.
template <class Value>
void dealloc_instance(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  std::destroy_at(&instance_of<Value>(self).value);
  using Spare = SpareInstances<Value>;
  if (Spare::count < Spare::kCapacity && (Spare::type == nullptr || Spare::type == type)) {
    Spare::type = type;
    Spare::objects[Spare::count++] = self;
  } else {
    type->tp_free(self);
  }
  Py_DECREF(type);
}

// A property getter: `read` builds the attribute's new object from the instance's value, under a
// read use.
template <class Value, PyRef (*read)(const Value&)>
PyObject* property_getter(PyObject* self, void* /*closure*/) noexcept {
  return guarded([self] {
    auto& instance = instance_of<Value>(self);
    ReadUse use(instance.uses);
    return read(instance.value).release();
  });
}

// tp_new of the classes that only the module creates: always TypeError "No constructor defined".
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// The six classes, in registration order. Each is created from its type specification on the
// first call and kept for the life of the process; throws ErrorAlreadySet if creation fails.
PyTypeObject* player_info_class();
PyTypeObject* game_class();
PyTypeObject* dealt_player_class();
PyTypeObject* dealt_player_visible_class();
PyTypeObject* action_history_class();
PyTypeObject* environment_class();

// Creates a class from `spec` (once the caller has checked it does not exist yet).
PyTypeObject* create_class(PyType_Spec& spec);

// Engine values to new value objects, each holding its own copy.
PyRef new_player_info(Player player);
PyRef new_dealt_player(const DealtPlayer& player);
PyRef new_dealt_player_visible(DealtPlayerVisible player);
PyRef new_action_history(const ActionHistory& entry);
PyRef new_environment(const BettingRound& round);  // the environment of the seat to act

// The seat that a PyPokerPlayerInfo describes, copied out. Anything else is refused with the
// conversion TypeError for "PyPokerPlayerInfo".
Player player_from_info(PyObject* object);

}  // namespace tablesim::py
