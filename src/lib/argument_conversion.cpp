/*
 * Turns Python argument objects into engine values and shapes the TypeErrors those conversions
 * raise. to_utf8 and to_u64 throw ErrorAlreadySet once a Python error is pending.
 * raise_cannot_convert builds the common "cannot be converted" message from the object's type
 * qualname. add_argument_prefix runs afterwards, through convert_argument, to put the argument's
 * name into a plain TypeError.
 */
#include "argument_conversion.hpp"

#include <cstddef>

#include "py_ref.hpp"

namespace tablesim::py {
namespace {

constexpr const char* kUnknownTypeName = "<failed to extract type name>";

}  // namespace

void add_argument_prefix(const char* name) noexcept {
  // Taking the exception clears it, so every path below either puts it back or leaves another
  // error pending.
  PyObject* error = PyErr_GetRaisedException();
  // The check is on the exact type. TypeError subclasses and other errors are restored unchanged,
  // and with nothing pending a null is restored.
  if (error == nullptr || !Py_IS_TYPE(error, reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) {
    PyErr_SetRaisedException(error);
    return;
  }
  PyRef replaced = PyRef::steal(error);
  PyRef message = PyRef::steal(PyObject_Str(replaced.get()));
  if (!message) return;  // the error from str() is pending instead
  PyRef prefixed = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, message.get()));
  if (!prefixed) return;
  PyRef replacement = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, prefixed.get()));
  if (!replacement) return;
  // Carrying the cause over keeps an explicit "raise ... from" chain after the replacement.
  if (PyObject* cause = PyException_GetCause(replaced.get())) {
    PyException_SetCause(replacement.get(), cause);  // steals the cause
  }
  PyErr_SetRaisedException(replacement.release());
}

void raise_cannot_convert(PyObject* object, const char* target) {
  PyRef qualname = PyRef::steal(PyType_GetQualName(Py_TYPE(object)));
  if (!qualname || !PyUnicode_Check(qualname.get())) {
    // A failed name lookup is discarded so that the conversion TypeError, with a placeholder name,
    // is the error reported.
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", kUnknownTypeName,
                 target);
  } else {
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", qualname.get(),
                 target);
  }
  throw ErrorAlreadySet{};
}

std::string_view to_utf8(PyObject* object) {
  if (!PyUnicode_Check(object)) raise_cannot_convert(object, "PyString");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) throw ErrorAlreadySet{};
  return {data, static_cast<std::size_t>(size)};
}

std::uint64_t to_u64(PyObject* object) {
  // PyNumber_Index calls __index__, so a float is refused with TypeError while True becomes 1.
  PyRef index = PyRef::steal_or_throw(PyNumber_Index(object));
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // -1 is also a real result: 18446744073709551615 converts to all ones with no error pending.
  // Only PyErr_Occurred tells the two apart.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
  return value;
}

}  // namespace tablesim::py
