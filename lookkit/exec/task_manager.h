// TaskManager: runs a configuration's tasks on its executor and cancels the running ones on
// destroy. A task's onPreExecute runs on the committing thread; a failure escaping a task's
// run is reported to its listener and never leaves the task in the running table.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/concurrent/task.h"
#include "lookkit/runtime/object.h"

namespace lookhub::task {

// An object a host can hold through the function table.
class TaskManager : public core::Object {
 public:
  using ExecutorService = tessel::foundation::concurrent::executor::ExecutorService;
  using ITask = tessel::foundation::concurrent::ITask;

  class Builder {
   public:
    Builder();
    Builder& setExecutor(std::shared_ptr<ExecutorService> executor) {
      executor_ = std::move(executor);
      return *this;
    }
    std::shared_ptr<TaskManager> build() const;

   private:
    std::shared_ptr<ExecutorService> executor_;
  };

  explicit TaskManager(std::shared_ptr<ExecutorService> executor)
      : executor_(std::move(executor)) {}

  const std::shared_ptr<ExecutorService>& get_executor() const { return executor_; }

  void commit(std::shared_ptr<ITask> task);
  // Runs the task outside the running table; a failure of the Exception family goes to
  // onError, then onComplete runs.
  void commitWithHandlers(std::shared_ptr<ITask> task,
                          std::function<void(std::exception_ptr)> onError,
                          std::function<void()> onComplete);
  // Cancels every running task and empties the table; the executor keeps taking work.
  void destroy();

  int32_t runningCount() const { return runningTasks_.get_size(); }

 private:
  std::shared_ptr<ExecutorService> executor_;
  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<ITask>>
      runningTasks_;
};

}  // namespace lookhub::task
