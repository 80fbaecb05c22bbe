// BaseTask: a request of the effect platform. A facade operation registers the caller's
// listener under the task's id in the configuration's CallbackManager and commits the task;
// the task runs once on the configuration's executor and reports through the registry.
// Every listener call is posted to lookkit's main looper (runOnMainThread), in posting order;
// a lifecycle listener hears onStart before the work, and onFinally after it while it is
// still registered once the deliveries posted before have run.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/callback_manager.h"
#include "lookkit/foundation/concurrent/task.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/runtime/object.h"

namespace lookhub::task {

// An object so that the function table can hand a task across.
class BaseTask : public tessel::foundation::concurrent::ITask, public core::Object {
 public:
  BaseTask(std::optional<std::string> id,
           std::shared_ptr<listener::CallbackManager> callbackManager)
      : id_(std::move(id)), callbackManager_(std::move(callbackManager)) {}

  // The identifier, "0" without one.
  std::string get_id() const override { return id_.value_or("0"); }
  // onStart, then (unless cancelled) execute, then onFinally; the lifecycle calls reach the
  // listener through the main looper.
  void run() override;
  // Marks the task cancelled, then onCancel.
  void cancel() override;
  // Runs on the committing thread before the task is queued.
  virtual void onPreExecute() {}
  // A failure that escaped the task (from run under the task manager): reported as a
  // failure record built from it. The default gives it to the registered listener.
  virtual void onUncaught(std::exception_ptr error);

  bool isCanceled() const { return isCanceled_.load(); }

  // Posts the action to lookkit's main looper; never runs it inside the caller's call.
  static void runOnMainThread(std::function<void()> action);

 protected:
  virtual void onCancel() = 0;
  virtual void execute() = 0;

  // Delivers a failure record to the listener registered under the id, then removes it.
  void deliverFailure(std::shared_ptr<model::ExceptionResult> failure);

  const std::optional<std::string>& id() const { return id_; }
  const std::shared_ptr<listener::CallbackManager>& callbackManager() const {
    return callbackManager_;
  }

 private:
  void lifeCycle(bool start);

  std::optional<std::string> id_;
  std::shared_ptr<listener::CallbackManager> callbackManager_;
  std::atomic<bool> isCanceled_{false};
};

// "biz_" and the number in decimal: the key of a business id's model records.
std::string convertBusinessIdToKey(int32_t businessId);

}  // namespace lookhub::task
