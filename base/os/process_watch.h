// Watching a process that is not our child (the update worker's served process): held by
// pidfd from the moment it is opened, so a pid the kernel hands out again later is never
// taken for it.
#pragma once

#include <sys/types.h>

#include <memory>

namespace plat {

class ProcessWatch {
 public:
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Null (errno's value in *error) when there is no such process.
  static std::unique_ptr<ProcessWatch> Open(pid_t pid, int* error);

  pid_t pid() const { return pid_; }
  // False once the process has ended.
  bool IsRunning();

 private:
  ProcessWatch(pid_t pid, int pidfd);

  pid_t pid_;
  int pidfd_;
  bool ended_ = false;
};

}  // namespace plat
