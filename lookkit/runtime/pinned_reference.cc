/*
 * Keeps a heap-allocated shared_ptr behind each pin, so the opaque pointer addresses that
 * shared_ptr and must not be cast to the object itself.
 */
#include "lookkit/runtime/pinned_reference.h"

#include <utility>

namespace lookhub::core {

void* pin(ObjectRef object) {
  if (!object)
    return nullptr;
  return new ObjectRef(std::move(object));
}

void* repin(const void* pinned) {
  return pin(unpin(pinned));
}

void release(void* pinned) {
  delete static_cast<ObjectRef*>(pinned);
}

ObjectRef unpin(const void* pinned) {
  if (!pinned)
    return nullptr;
  return *static_cast<const ObjectRef*>(pinned);
}

}  // namespace lookhub::core
