/*
 * Binds executors to looper threads and builds the main and io schedulers. A new executor takes
 * its thread from the strategy, posts each task there with an absolute due time, and on
 * destruction gives the thread back. The global factories create their scheduler only on the first
 * get.
 */
#include "lookkit/foundation/concurrent/scheduler.h"

#include "lookkit/foundation/concurrent/clock.h"

namespace tessel::foundation::concurrent::scheduler {

using looperthread::CachedLooperThreadStrategy;
using looperthread::FixedLooperThreadStrategy;

namespace {

std::atomic<int64_t>& ioKeepAliveMillis() {
  static std::atomic<int64_t> millis(kIoKeepAliveMillis);
  return millis;
}

// The io scheduler's strategy reads the current keep-alive at each hand-back.
class IoLooperThreadStrategy : public CachedLooperThreadStrategy {
 public:
  IoLooperThreadStrategy() : CachedLooperThreadStrategy(kIoKeepAliveMillis) {}
  void recycle(std::shared_ptr<looperthread::LooperThread> thread) override {
    // The deadline is fixed when a thread is handed back, so a changed setting does not affect
    // threads that are already idle.
    set_keepAliveMillis(ioKeepAliveMillis().load());
    CachedLooperThreadStrategy::recycle(std::move(thread));
  }
};

}  // namespace

SchedulerImpl::SchedulerImpl(std::shared_ptr<looperthread::LooperThreadStrategy> strategy)
    : strategy_(std::move(strategy)) {}

// For the io scheduler this does nothing, because the cached strategy's destroy is empty.
void SchedulerImpl::destroy() {
  strategy_->destroy();
}

std::shared_ptr<Scheduler::Executor> SchedulerImpl::newExecutor() {
  return std::make_shared<ExecutorImpl>(strategy_);
}

SchedulerImpl::ExecutorImpl::ExecutorImpl(
    std::shared_ptr<looperthread::LooperThreadStrategy> strategy)
    : strategy_(std::move(strategy)), looperThread_(strategy_->get()) {}

SchedulerImpl::ExecutorImpl::~ExecutorImpl() {
  // Cancelling must come before the hand-back: the thread may next serve another executor, and
  // leftover tasks would run there after their owner is gone.
  cancel();
  strategy_->recycle(std::move(looperThread_));
}

void SchedulerImpl::ExecutorImpl::submit(int64_t delayMillis, std::function<void()> task) {
  // The executor's address tags the message, and cancel matches on it. A delay of 250 submitted at
  // time 1000 is due at 1250.
  looperThread_->post(this, addSaturating(monotonicMillis(), delayMillis), std::move(task));
}

void SchedulerImpl::ExecutorImpl::cancel() {
  looperThread_->cancel(this);
}

std::shared_ptr<Scheduler> LazyScheduler::get() {
  // Concurrent first callers wait here until one of them has finished creating the scheduler. If
  // create_ throws, the next call tries again.
  std::call_once(once_, [this] { scheduler_ = create_(); });
  return scheduler_;
}

std::shared_ptr<Scheduler> createMainScheduler() {
  return std::make_shared<SchedulerImpl>(std::make_shared<FixedLooperThreadStrategy>(1));
}

std::shared_ptr<Scheduler> createIoScheduler() {
  return std::make_shared<SchedulerImpl>(std::make_shared<IoLooperThreadStrategy>());
}

// Both factories live until the process ends, and so do the threads they start.
lock::AtomicReference<std::shared_ptr<LazyScheduler>>& mainSchedulerFactory() {
  static auto* factory = new lock::AtomicReference<std::shared_ptr<LazyScheduler>>(
      std::make_shared<LazyScheduler>(createMainScheduler));
  return *factory;
}

lock::AtomicReference<std::shared_ptr<LazyScheduler>>& ioSchedulerFactory() {
  static auto* factory = new lock::AtomicReference<std::shared_ptr<LazyScheduler>>(
      std::make_shared<LazyScheduler>(createIoScheduler));
  return *factory;
}

void setIoKeepAliveMillis(int64_t millis) {
  ioKeepAliveMillis().store(millis);
}

}  // namespace tessel::foundation::concurrent::scheduler
