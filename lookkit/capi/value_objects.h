// Values of the foundation's collections (shared maps, multimaps) handed across the table:
// a handle holds a copy of the value, and since these collections share their contents
// between copies, a host that reads one and stores it elsewhere moves the same contents.
// The copy itself is immutable; the contents follow the collection's own rules.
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
