/*
 * Turns the heartbeat schedule on and off; starting it while already beating logs nothing but
 * resets the due time.
 */
#include "ceflib/common/ipc/ipc_heart.h"

#include "ceflib/common/util/events.h"

namespace ipc {

void IPCHeart::Start(Clock::time_point now) {
  if (stopped_)
    util::SCString("IPCHeart::Start", "");
  stopped_ = false;
  next_beat_ = now;
}

void IPCHeart::Stop() {
  if (!stopped_)
    util::SCString("IPCHeart::Start", "end");
  stopped_ = true;
}

}  // namespace ipc
