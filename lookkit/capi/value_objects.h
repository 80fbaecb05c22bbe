// Values of the foundation's collections and shared references handed across the table: a
// handle holds a copy of the value (for a shared reference, a pointer to it, or to its
// holder, which lives as long as its owner), and since these collections share their
// contents between copies, a host that reads one and stores it elsewhere moves the same
// contents. The copy itself is immutable; the contents follow the collection's own rules.
#pragma once

#include <utility>

#include "lookkit/core/object.h"

namespace lookhub::capi {

template <typename T>
class ValueObject : public core::Object {
 public:
  explicit ValueObject(T value) : value_(std::move(value)) {}
  const T& get() const { return value_; }

 private:
  const T value_;
};

}  // namespace lookhub::capi
