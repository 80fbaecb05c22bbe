// WorkerLauncher: the update agent's launch half. It copies the update worker out of the
// program folder (which an update replaces) into a folder only the user can write,
// starts that checked copy with the seventeen options, and keeps the handle of the
// worker it started under its own lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pc-update/update_config.h"

namespace plat {
class Process;
}

class WorkerLauncher {
 public:
  using LogHandler = std::function<void(const std::string&)>;

  explicit WorkerLauncher(LogHandler log);
  ~WorkerLauncher();
  WorkerLauncher(const WorkerLauncher&) = delete;
  WorkerLauncher& operator=(const WorkerLauncher&) = delete;

  // Copies `app_path`/patchrunner to `worker_path`/patchrunner unless the digests match.
  // 0 on success, else the copy step's negative result.
  int CopyWorker(const UpdateInitConfig& config);
  // Starts the checked copy unless a worker this launcher started still runs. True when
  // one runs afterwards.
  bool Start(const UpdateInitConfig& config);

  // The started worker's pid while it runs; 0 otherwise.
  pid_t RunningPid();
  // Whether `pid` is the worker this launcher started (running or not yet seen ending).
  bool IsOwnWorker(uint32_t pid);
  // Forgets the worker if it is `pid` (it said it is leaving).
  void ForgetIf(uint32_t pid);
  // When the started worker has ended since it was last checked: forgets it, answers true
  // and whether it ended in order (exit status 0) when `orderly` is not null.
  bool TakeEnded(bool* orderly);
  // True once a worker has been started (so queues it used may hold its traces).
  bool EverStarted();
  // Lets go of the worker; it keeps running.
  void Release();

  // The worker's command line after the program, one option per entry.
  static std::vector<std::string> Arguments(const UpdateInitConfig& config);
  static std::string Program(const UpdateInitConfig& config);

 private:
  pid_t RunningPidLocked();

  LogHandler log_;
  std::string digest_;
  std::mutex mutex_;
  std::shared_ptr<plat::Process> worker_;
  bool ever_started_ = false;
};
