// Pinned references: the opaque `void*` a host holds for an object. Pinning keeps one
// strong reference alive on the heap until the host releases it; each pin is released
// exactly once. Pinning an empty reference gives nullptr, and nullptr unpins to empty.
#pragma once

#include <memory>

#include "lookkit/runtime/object.h"

namespace lookhub::core {

// A new pinned reference holding |object|; nullptr for an empty reference.
void* pin(ObjectRef object);

// A second, independent pinned reference to the object behind |pinned|.
void* repin(const void* pinned);

// Drops the reference that |pinned| holds; nullptr is ignored.
void release(void* pinned);

// The object behind |pinned| (shared ownership), empty for nullptr.
ObjectRef unpin(const void* pinned);

// The object behind |pinned| as a T, empty when it is absent or not a T.
template <typename T>
std::shared_ptr<T> unpinAs(const void* pinned) {
  return std::dynamic_pointer_cast<T>(unpin(pinned));
}

}  // namespace lookhub::core
