// Transmitter: the process-wide executor on the main scheduler's one looper thread, where
// every callback to the host runs, in posting order.
#pragma once

#include <functional>
#include <memory>

#include "lookkit/foundation/concurrent/scheduler.h"

namespace tessel::foundation::utils {

class Transmitter {
 public:
  static Transmitter& getInstance();
  const std::shared_ptr<concurrent::scheduler::Scheduler::Executor>& get_mainExecutor() const {
    return mainExecutor_;
  }
  // Runs the task on the main looper thread, never inside the caller's call.
  void post(std::function<void()> task) { mainExecutor_->submit(0, std::move(task)); }

 private:
  Transmitter();
  std::shared_ptr<concurrent::scheduler::Scheduler::Executor> mainExecutor_;
};

}  // namespace tessel::foundation::utils
