/*
 * Forwards both kinds of task, and shutdown, to the single scheduler executor obtained at
 * construction.
 */
#include "lookkit/foundation/concurrent/executor.h"

namespace tessel::foundation::concurrent::executor {

AsyncExecutor::AsyncExecutor()
    : executor_(scheduler::ioSchedulerFactory().get_value()->get()->newExecutor()) {}

void AsyncExecutor::execute(std::shared_ptr<Runnable> task) {
  // The lambda shares ownership of the Runnable, keeping it alive after the caller drops its
  // pointer.
  executor_->submit(0, [task = std::move(task)] { task->run(); });
}

void AsyncExecutor::execute(std::function<void()> task) {
  executor_->submit(0, std::move(task));
}

void AsyncExecutor::shutdown() {
  executor_->cancel();
}

}  // namespace tessel::foundation::concurrent::executor
