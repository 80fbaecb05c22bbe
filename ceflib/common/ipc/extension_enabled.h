// The process's one flag for "the separate extension process is in use". The connection
// that owns the channel sets it when its start succeeds and clears it when it gives the
// connection up; whoever tells other processes about the separate process reads it.
// Starts false; any thread.
#pragma once

namespace ipc {

void SetExtensionEnabled(bool enabled);
bool IsExtensionEnabled();

}  // namespace ipc
