// Schedulers hand out executors, each bound to one looper thread for its whole life. The
// main scheduler has one looper thread shared by all its executors (every callback to the
// host runs there); the io scheduler gives each executor a thread of its own from the
// pool of idle threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "lookkit/foundation/concurrent/atomics.h"
#include "lookkit/foundation/concurrent/looper_thread.h"

namespace tessel::foundation::concurrent::scheduler {

class Scheduler {
 public:
  class Executor {
   public:
    virtual ~Executor() = default;
    // Runs the task on the executor's looper thread once `delayMillis` have passed
    // (negative: as soon as the thread is free). Tasks due at the same time run in
    // submission order.
    virtual void submit(int64_t delayMillis, std::function<void()> task) = 0;
    // Drops every pending task of this executor; a running task is not affected.
    virtual void cancel() = 0;
  };

  virtual ~Scheduler() = default;
  virtual void destroy() = 0;
  virtual std::shared_ptr<Executor> newExecutor() = 0;
};

class SchedulerImpl : public Scheduler {
 public:
  explicit SchedulerImpl(std::shared_ptr<looperthread::LooperThreadStrategy> strategy);
  void destroy() override;
  std::shared_ptr<Executor> newExecutor() override;

  class ExecutorImpl : public Executor {
   public:
    explicit ExecutorImpl(std::shared_ptr<looperthread::LooperThreadStrategy> strategy);
    // Cancels what is still pending and hands the thread back to the strategy.
    ~ExecutorImpl() override;
    void submit(int64_t delayMillis, std::function<void()> task) override;
    void cancel() override;
    const std::shared_ptr<looperthread::LooperThread>& looperThread() const {
      return looperThread_;
    }

   private:
    std::shared_ptr<looperthread::LooperThreadStrategy> strategy_;
    std::shared_ptr<looperthread::LooperThread> looperThread_;
  };

 private:
  std::shared_ptr<looperthread::LooperThreadStrategy> strategy_;
};

// A scheduler made on first use and the same one afterwards.
class LazyScheduler {
 public:
  explicit LazyScheduler(std::function<std::shared_ptr<Scheduler>()> create)
      : create_(std::move(create)) {}
  std::shared_ptr<Scheduler> get();

 private:
  std::function<std::shared_ptr<Scheduler>()> create_;
  std::once_flag once_;
  std::shared_ptr<Scheduler> scheduler_;
};

constexpr int64_t kIoKeepAliveMillis = 60000;

std::shared_ptr<Scheduler> createMainScheduler();
std::shared_ptr<Scheduler> createIoScheduler();

lock::AtomicReference<std::shared_ptr<LazyScheduler>>& mainSchedulerFactory();
lock::AtomicReference<std::shared_ptr<LazyScheduler>>& ioSchedulerFactory();

// How long an idle thread of the io scheduler is kept; tests shorten it.
void setIoKeepAliveMillis(int64_t millis);

}  // namespace tessel::foundation::concurrent::scheduler
