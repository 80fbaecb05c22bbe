/*
 * Chooses between forwarding and in-process operation in one place, so callers depend on the base
 * class alone and need neither concrete type.
 */
#include "pagehost/ai/ai_wrapper_base.h"

#include "ceflib/common/util/events.h"
#include "pagehost/ai/ai_wrapper.h"
#include "pagehost/ai/ai_wrapper_process.h"

AIWrapperBase* AIWrapperBase::instance(bool separate) {
  util::SCString("AIWrapperBase::instance", separate ? "1" : "0");
  if (separate) {
    util::SCString("AIWrapperBase::AIWrapperProcess", "");
    return new AIWrapperProcess();
  }
  util::SCString("AIWrapperBase::AIWrapper", "");
  return new AIWrapper();
}
