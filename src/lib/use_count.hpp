// The use count of an instance: any number of readers or one modifier at a time.
#pragma once

#include <Python.h>

#include <cstdint>

#include "errors.hpp"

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

}  // namespace tablesim::py
