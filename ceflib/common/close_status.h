// The close status of the telemetry reporters. Once the host says it is closing, every
// queued and later event is dropped and each reporter's worker loop is stopped and joined,
// so no transfer is still running while the process ends.
#pragma once

#include <functional>

namespace util {

// Stores the close status. Setting it aborts every HTTP transfer in flight, then runs every
// registered stopper (each stops and joins one reporter loop) on the calling thread, so it
// returns at once even when a collector never answers. Clearing it lets transfers run again.
void SetCloseStatus(bool closing);
bool GetCloseStatus();

// Registers a stopper, run once per transition to closing. Stoppers live for the process.
void AddCloseStopper(std::function<void()> stopper);

}  // namespace util
