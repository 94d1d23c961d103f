// The memory of a few dropped instances per class, kept for the next ones.
#pragma once

#include <Python.h>

namespace tablesim::py {

// An agent loop makes and drops an environment and a seat object at every action; keeping their
// memory saves the allocator a round trip. One list per value type, holding memory of one class
// only. Only touched under the interpreter lock.
template <class Value>
struct SpareInstances {
  static constexpr int kCapacity = 8;
  static inline PyObject* objects[kCapacity] = {};
  static inline PyTypeObject* type = nullptr;  // the class whose memory is kept
  static inline int count = 0;

  // Kept memory for an instance of `type`, or null when there is none. Its contents are stale:
  // the caller initialises the object header and every field.
  static PyObject* take(PyTypeObject* wanted) noexcept {
    return count > 0 && type == wanted ? objects[--count] : nullptr;
  }

  // Keeps the memory of `object`, an instance of `owner` whose fields are already destroyed;
  // false when the list is full or holds another class, and the caller must free it.
  static bool keep(PyObject* object, PyTypeObject* owner) noexcept {
    if (count == kCapacity || (type != nullptr && type != owner)) return false;
    type = owner;
    objects[count++] = object;
    return true;
  }
};

}  // namespace tablesim::py
