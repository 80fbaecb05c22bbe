// A facade listener passed through the table: the handle's object as the listener of results
// of type T, or none (null, or an object of another kind), which the facade accepts.
#pragma once

#include <memory>

#include "lookkit/exec/listeners.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub::capi {

template <typename T>
std::shared_ptr<listener::ILookHubBaseListener<T>> baseListener(const void* pinned) {
  return std::dynamic_pointer_cast<listener::ILookHubBaseListener<T>>(core::unpin(pinned));
}

}  // namespace lookhub::capi
