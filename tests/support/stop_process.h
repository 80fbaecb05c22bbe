// Stopping another process for a test (a debugger, a swap storm). kill(SIGSTOP) returns once
// the signal is pending: the thread chosen to take it may not run for a while on a busy
// machine, and the process's other threads run on until it does.
#pragma once

#include <sys/types.h>

namespace testsupport {

// Sends SIGSTOP to |pid| and waits until every one of its threads has stopped. False when
// the signal could not be sent or the threads did not all stop within |timeout_ms|.
bool StopProcess(pid_t pid, int timeout_ms = 10000);

}  // namespace testsupport
