// A child process held at a system call, for tests of what a process killed at that point
// leaves behind: the child runs some work with the chosen calls trapped by a seccomp
// filter; at the first of them (which does not run) it says so and waits to be killed.
#pragma once

#include <sys/types.h>

#include <functional>

namespace testsupport {

enum class HeldCall {
  kRename,           // rename, renameat, renameat2
  kExclusiveCreate,  // openat with O_EXCL, as temporary files are made
};

// Forks a child that runs |work| with |call| trapped. Answers the child's pid once it is
// held at the first such call; -1 (the child reaped) when it ended, failed to trap or was
// not held within |wait_ms|. The caller kills and reaps a held child.
pid_t StartChildHeldAt(HeldCall call, const std::function<void()>& work, int wait_ms = 30000);

}  // namespace testsupport
