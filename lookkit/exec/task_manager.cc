/*
 * Wraps each task in a runnable for the executor and lists it by id while it runs, so that destroy
 * can cancel it. The entry is made on the executor's thread and taken out on each way the run can
 * end.
 */
#include "lookkit/exec/task_manager.h"

#include "lookkit/exec/base_task.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"

namespace lookhub::task {
namespace {

using tessel::foundation::concurrent::Runnable;

class FunctionRunnable : public Runnable {
 public:
  explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

}  // namespace

TaskManager::Builder::Builder()
    : executor_(std::make_shared<tessel::foundation::concurrent::executor::AsyncExecutor>()) {}

std::shared_ptr<TaskManager> TaskManager::Builder::build() const {
  return std::make_shared<TaskManager>(executor_);
}

void TaskManager::commit(std::shared_ptr<ITask> task) {
  auto base = std::dynamic_pointer_cast<BaseTask>(task);
  if (base)
    base->onPreExecute();
  // The copy works on the same table as the member, and the runnable captures no this, so it does
  // not depend on the manager's lifetime.
  auto running = runningTasks_;
  executor_->execute(std::make_shared<FunctionRunnable>([task, base, running]() mutable {
    const std::string id = task->get_id();
    // Entered only when the run begins: a task still queued is not counted and destroy does not
    // cancel it.
    running.put(id, task);
    try {
      task->run();
    } catch (const tessel::foundation::Exception& error) {
      tessel::foundation::logger::Logger::e("TaskManager", "task " + id + " failed", &error);
      if (base)
        base->onUncaught(std::current_exception());
    } catch (...) {
      // A fatal error (out of memory, a broken assertion) leaves the task, but the task is
      // no longer running: a later destroy() must not cancel it.
      running.remove(id);
      throw;
    }
    running.remove(id);
  }));
}

void TaskManager::commitWithHandlers(std::shared_ptr<ITask> task,
                                     std::function<void(std::exception_ptr)> onError,
                                     std::function<void()> onComplete) {
  // Neither onPreExecute nor onUncaught is called on this path. An error outside the Exception
  // family leaves the runnable, so onComplete is then skipped.
  executor_->execute(std::make_shared<FunctionRunnable>([task, onError, onComplete] {
    try {
      task->run();
    } catch (const tessel::foundation::Exception&) {
      if (onError)
        onError(std::current_exception());
    }
    if (onComplete)
      onComplete();
  }));
}

void TaskManager::destroy() {
  for (const auto& [id, task] : runningTasks_.toVector())
    task->cancel();
  runningTasks_.clear();
}

}  // namespace lookhub::task
