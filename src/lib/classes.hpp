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
//
// `built` says whether `value` exists. The classes are mutable, so Python code can replace a
// class's __new__ and make an instance that no constructor of the module filled: the interpreter
// hands out zeroed memory, so such an instance reads as not built, is refused by every method and
// attribute, and destroys nothing when it goes.
template <class Value>
struct Instance {
  PyObject ob_base;  // PyObject_HEAD
  UseCount uses;
  bool built;
  Value value;
};

template <class Value>
Instance<Value>& instance_of(PyObject* self) noexcept {
  return *reinterpret_cast<Instance<Value>*>(self);
}

// Raises TypeError "<class> object was made without its constructor and holds no data".
[[noreturn]] void raise_not_built(PyObject* self);

// The instance behind `self`, whose value must exist; refused with raise_not_built otherwise.
template <class Value>
Instance<Value>& built_instance(PyObject* self) {
  Instance<Value>& instance = instance_of<Value>(self);
  if (!instance.built) raise_not_built(self);
  return instance;
}

// Memory of a few dropped instances of one class, kept for the next ones: an agent loop makes and
// drops an environment and a seat object at every action. Only touched under the interpreter lock.
template <class Value>
struct SpareInstances {
  static constexpr int kCapacity = 8;
  static inline PyObject* objects[kCapacity] = {};
  static inline PyTypeObject* type = nullptr;  // the class whose memory is kept
  static inline int count = 0;
};

// Memory for a new instance of `type`, not built and unused: a kept one when there is one, else
// from tp_alloc.
template <class Value>
PyObject* allocate_instance(PyTypeObject* type) noexcept {
  using Spare = SpareInstances<Value>;
  PyObject* object = nullptr;
  if (Spare::count > 0 && Spare::type == type) {
    object = PyObject_Init(Spare::objects[--Spare::count], type);
  } else {
    object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
  }
  Instance<Value>& instance = instance_of<Value>(object);
  instance.uses = 0;
  instance.built = false;
  return object;
}

// A new instance of `type` (whose layout is Instance<Value>) that takes over `value`; the use
// count is 0. If allocation fails, the allocation error is raised and `value` is destroyed.
template <class Value>
PyRef new_instance(PyTypeObject* type, Value value) {
  static_assert(std::is_nothrow_move_constructible_v<Value>);
  PyRef object = PyRef::steal_or_throw(allocate_instance<Value>(type));
  auto& instance = instance_of<Value>(object.get());
  std::construct_at(&instance.value, std::move(value));
  instance.built = true;
  return object;
}

// A new instance of `type` whose value is made in place: default-constructed, then filled by
// `fill(Value&)`. If `fill` throws, the instance is destroyed and the exception goes on.
template <class Value, class Fill>
PyRef new_instance_in_place(PyTypeObject* type, Fill&& fill) {
  static_assert(std::is_nothrow_default_constructible_v<Value>);
  PyRef object = PyRef::steal_or_throw(allocate_instance<Value>(type));
  auto& instance = instance_of<Value>(object.get());
  std::construct_at(&instance.value);
  instance.built = true;
  fill(instance.value);
  return object;
}

// tp_dealloc of every class: destroys the value if it was built, then keeps or frees the memory
// and drops the type's reference.
template <class Value>
void dealloc_instance(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  Instance<Value>& instance = instance_of<Value>(self);
  if (instance.built) {
    std::destroy_at(&instance.value);
    instance.built = false;
  }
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
    auto& instance = built_instance<Value>(self);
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
