// The layout of every instance of the module's classes, and its life: allocation, construction
// of the C++ value, deallocation.
#pragma once

#include <Python.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "errors.hpp"
#include "py_ref.hpp"
#include "spare_instances.hpp"
#include "use_count.hpp"

namespace tablesim::py {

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

// Memory for a new instance of `type`, not built and unused: kept memory when there is some,
// else from tp_alloc. Null with the allocation error set if that fails.
template <class Value>
PyObject* allocate_instance(PyTypeObject* type) noexcept {
  PyObject* object = SpareInstances<Value>::take(type);
  if (object != nullptr) {
    object = PyObject_Init(object, type);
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
  if (!SpareInstances<Value>::keep(self, type)) type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace tablesim::py
