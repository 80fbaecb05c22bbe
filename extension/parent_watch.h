// The extension's watch on the process that started it. The process is held through a
// pidfd opened at start, so a pid the kernel hands out again later is never taken for the
// parent. A parent id of 0 (missing or empty on the command line) means there is no parent
// to watch: it always counts as running.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace plat {
class ProcessWatch;
}

class ParentWatch {
 public:
  // Opens the watch now. A parent that is already gone counts as gone from the start.
  explicit ParentWatch(pid_t parent_pid);
  ~ParentWatch();

  pid_t pid() const { return pid_; }
  bool IsRunning();

 private:
  const pid_t pid_;
  std::mutex mutex_;
  std::unique_ptr<plat::ProcessWatch> watch_;
  bool gone_ = false;
};
