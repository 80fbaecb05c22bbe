// Whether a process with a given id runs. Pid 0 always counts as present. The channel
// server watches its parent through ParentWatch instead, which cannot mistake a reused pid.
#pragma once

#include <sys/types.h>

namespace util {

bool IsProcessRunning(pid_t pid);

}  // namespace util
