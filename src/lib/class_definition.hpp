// Making the module's classes: their slots, their read-only properties, the refused constructor.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "errors.hpp"
#include "instance.hpp"
#include "py_ref.hpp"
#include "python_values.hpp"
#include "use_count.hpp"

namespace tablesim::py {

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

// A read-only property `name` of a class holding a Value, read by `read`; no documentation.
template <class Value, PyRef (*read)(const Value&)>
constexpr PyGetSetDef property(const char* name) noexcept {
  return {name, property_getter<Value, read>, nullptr, nullptr, nullptr};
}

template <class Member>
struct MemberPointer;
template <class Value, class Field>
struct MemberPointer<Field Value::*> {
  using ValueType = Value;
  using FieldType = Field;
};

// Reads the field `kMember` of a value: a std::string as a new str, a std::uint64_t as a new int.
template <auto kMember>
PyRef read_member(const typename MemberPointer<decltype(kMember)>::ValueType& value) {
  using Field = typename MemberPointer<decltype(kMember)>::FieldType;
  if constexpr (std::is_same_v<Field, std::string>) {
    return new_str(value.*kMember);
  } else {
    static_assert(std::is_same_v<Field, std::uint64_t>, "a text or an unsigned 64-bit amount");
    return new_u64(value.*kMember);
  }
}

// A read-only property `name` that shows the field `kMember` as it is (see read_member).
template <auto kMember>
constexpr PyGetSetDef member_property(const char* name) noexcept {
  using Value = typename MemberPointer<decltype(kMember)>::ValueType;
  return property<Value, read_member<kMember>>(name);
}

// The end of a property table.
inline constexpr PyGetSetDef kNoMoreProperties{nullptr, nullptr, nullptr, nullptr, nullptr};

// tp_new of the classes that only the module creates: always TypeError "No constructor defined".
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// Creates a class from `spec`; throws ErrorAlreadySet if that fails.
PyTypeObject* create_class(PyType_Spec& spec);

// What tells one class of the module from another. Everything else is common: base `object`, no
// type flags, tp_dealloc = dealloc_instance<Value>.
struct ClassSlots {
  newfunc construct = refuse_construction;  // tp_new
  const char* doc = nullptr;                // tp_doc: the constructor's text signature
  PyGetSetDef* properties = nullptr;        // tp_getset
  PyMethodDef* methods = nullptr;           // tp_methods
};

// One class of the module, whose instances have the layout Instance<Value>: its type
// specification, and the class object, created by the first get() and kept for the life of the
// process.
template <class Value>
class ModuleClass {
 public:
  // `name` is the qualified name, "builtins.<class>".
  ModuleClass(const char* name, const ClassSlots& slots) noexcept {
    std::size_t count = 0;
    slots_[count++] = {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Value>)};
    slots_[count++] = {Py_tp_new, reinterpret_cast<void*>(slots.construct)};
    if (slots.doc != nullptr) slots_[count++] = {Py_tp_doc, const_cast<char*>(slots.doc)};
    if (slots.properties != nullptr) slots_[count++] = {Py_tp_getset, slots.properties};
    if (slots.methods != nullptr) slots_[count++] = {Py_tp_methods, slots.methods};
    slots_[count] = {0, nullptr};
    spec_ = {name, sizeof(Instance<Value>), 0, Py_TPFLAGS_DEFAULT, slots_.data()};
  }
  ModuleClass(const ModuleClass&) = delete;
  ModuleClass& operator=(const ModuleClass&) = delete;

  // The class object; throws ErrorAlreadySet if it cannot be created.
  PyTypeObject* get() {
    if (class_ == nullptr) class_ = create_class(spec_);
    return class_;
  }

 private:
  std::array<PyType_Slot, 6> slots_{};
  PyType_Spec spec_{};
  PyTypeObject* class_ = nullptr;
};

}  // namespace tablesim::py
