// The base of every object that lookkit hands to its hosts: records, lists and services
// are owned through std::shared_ptr, and a host holds one through a pinned reference
// (pinned_reference.h). The base gives the runtime a common type to pin and to test with
// dynamic_cast; it carries no state of its own.
#pragma once

#include <memory>

namespace lookhub::core {

class Object {
 public:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
  virtual ~Object();
};

using ObjectRef = std::shared_ptr<Object>;

}  // namespace lookhub::core
