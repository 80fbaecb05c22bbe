// The facade's callback arguments as they cross the table: every function pointer and context
// word is a plain void*, turned back into the facade's callback types here.
#pragma once

#include "lookkit/hub/native_look_hub.h"

namespace lookhub::capi {

inline ResultCallbacks resultCallbacks(void* onSuccess,
                                       void* ctx1,
                                       void* ctx2,
                                       void* onFail,
                                       void* failCtx1,
                                       void* failCtx2) {
  return ResultCallbacks{reinterpret_cast<lookkit_success_callback>(onSuccess), ctx1,     ctx2,
                         reinterpret_cast<lookkit_failure_callback>(onFail),    failCtx1, failCtx2};
}

}  // namespace lookhub::capi
