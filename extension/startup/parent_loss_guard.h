// Ends the extension process once its parent has been gone for longer than a normal end
// takes. The channel's queues live in shared memory under a mutex; a peer killed while it
// held that mutex leaves it locked for ever, and a receive stuck on it would otherwise keep
// this process alive, serving no one, after its parent has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class ParentWatch;

class ParentLossGuard {
 public:
  // |exit_code| is what the process ends with when the guard has to end it.
  ParentLossGuard(std::shared_ptr<ParentWatch> parent,
                  std::chrono::milliseconds grace,
                  int exit_code = 0);
  // Stops the guard: the process ends the normal way.
  ~ParentLossGuard();

  ParentLossGuard(const ParentLossGuard&) = delete;
  ParentLossGuard& operator=(const ParentLossGuard&) = delete;

 private:
  void Watch();

  const std::shared_ptr<ParentWatch> parent_;
  const std::chrono::milliseconds grace_;
  const int exit_code_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
