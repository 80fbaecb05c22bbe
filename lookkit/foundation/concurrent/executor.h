// AsyncExecutor: the executor service of lookkit. Each one runs its tasks on a looper
// thread of its own from the io scheduler, one at a time, in submission order.
#pragma once

#include <functional>
#include <memory>

#include "lookkit/foundation/concurrent/scheduler.h"

namespace tessel::foundation::concurrent {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

namespace executor {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void execute(std::shared_ptr<Runnable> task) = 0;
};

class ExecutorService : public Executor {
 public:
  virtual void shutdown() = 0;
};

class AsyncExecutor : public ExecutorService {
 public:
  // Takes a new executor from the io scheduler (made on first use).
  AsyncExecutor();
  void execute(std::shared_ptr<Runnable> task) override;
  void execute(std::function<void()> task);
  // Drops the pending tasks; a running task finishes, and later tasks still run.
  void shutdown() override;

 private:
  std::shared_ptr<scheduler::Scheduler::Executor> executor_;
};

}  // namespace executor
}  // namespace tessel::foundation::concurrent
