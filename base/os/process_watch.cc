/*
 * Holds a pidfd for one process and polls it without blocking, remembering the end once it has
 * been seen.
 */
#include "base/os/process_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

ProcessWatch::ProcessWatch(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

ProcessWatch::~ProcessWatch() {
  close(pidfd_);
}

std::unique_ptr<ProcessWatch> ProcessWatch::Open(pid_t pid, int* error) {
  // A pid of 0 or below is not passed to the kernel; it is answered as ESRCH, because errno would
  // hold an unrelated value.
  int pidfd = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd < 0) {
    if (error)
      *error = pid > 0 ? errno : ESRCH;
    return nullptr;
  }
  if (error)
    *error = 0;
  return std::unique_ptr<ProcessWatch>(new ProcessWatch(pid, pidfd));
}

bool ProcessWatch::IsRunning() {
  if (!ended_) {
    // The pidfd becomes readable when the process ends.
    pollfd p{pidfd_, POLLIN, 0};
    // Timeout 0 makes this a check, not a wait; a failed poll counts as still running.
    if (poll(&p, 1, 0) > 0)
      ended_ = true;
  }
  return !ended_;
}

}  // namespace plat
