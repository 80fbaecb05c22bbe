// A nearly full /dev/shm for tests: a forked child that, in a mount namespace of its own,
// mounts a tmpfs of a few bytes' room over /dev/shm and runs a function there. Whatever
// the child makes there goes with it. Only root can mount; tests skip themselves otherwise.
#pragma once

#include <cstddef>
#include <functional>

namespace testsupport {

// The exit status RunWithSmallSharedMemory answers when the namespace or the mount failed.
constexpr int kCannotMountSmallShm = 125;

// Runs |work| in a forked child whose /dev/shm is a tmpfs of |bytes|, and waits for it.
// Answers |work|'s result (0..124), kCannotMountSmallShm, or -1 when the child did not end
// through an exit (a SIGBUS, say).
int RunWithSmallSharedMemory(size_t bytes, const std::function<int()>& work);

}  // namespace testsupport
