#include "lookkit/exec/base_task.h"

#include "lookkit/foundation/utils/transmitter.h"

namespace lookhub::task {

void BaseTask::runOnMainThread(std::function<void()> action) {
  tessel::foundation::utils::Transmitter::getInstance().post(std::move(action));
}

// The listener is looked up on the main looper, behind every delivery posted before, so a
// result already delivered (and its listener removed) gets no onFinally after it.
void BaseTask::lifeCycle(bool start) {
  if (!id_ || !callbackManager_)
    return;
  auto manager = callbackManager_;
  const std::string id = *id_;
  runOnMainThread([manager, id, start] {
    auto listener = std::dynamic_pointer_cast<listener::ILookHubLifeCycle>(manager->get(id));
    if (!listener)
      return;
    if (start)
      listener->onStart();
    else
      listener->onFinally();
  });
}

void BaseTask::run() {
  lifeCycle(true);
  if (isCanceled_.load())
    return;
  execute();
  lifeCycle(false);
}

void BaseTask::cancel() {
  isCanceled_.store(true);
  onCancel();
}

void BaseTask::deliverFailure(std::shared_ptr<model::ExceptionResult> failure) {
  if (!id_ || !callbackManager_)
    return;
  auto manager = callbackManager_;
  const std::string id = *id_;
  runOnMainThread([manager, id, failure] {
    // The listener's result type is not known here; the failure side needs none.
    if (auto listener = manager->get(id)) {
      if (auto failing = std::dynamic_pointer_cast<listener::IFailureListener>(listener))
        failing->onFailure(failure);
    }
    manager->removeLookHubBaseListener(id);
  });
}

void BaseTask::onUncaught(std::exception_ptr error) {
  deliverFailure(std::make_shared<model::ExceptionResult>(error));
}

std::string convertBusinessIdToKey(int32_t businessId) {
  return "biz_" + std::to_string(businessId);
}

}  // namespace lookhub::task
