// Deliveries to a listener registered in a configuration's CallbackManager: posted to the
// main looper, where the listener of the expected result type is looked up, called once and
// then removed. A registry entry of another type is removed without a call.
#pragma once

#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/callback_manager.h"
#include "lookkit/model/exception_result.h"

namespace lookhub::task {

template <typename T>
void deliverSuccess(const std::shared_ptr<listener::CallbackManager>& manager,
                    const std::string& id,
                    T result) {
  if (!manager)
    return;
  BaseTask::runOnMainThread([manager, id, result] {
    if (auto listener = manager->getLookHubBaseListener<T>(id))
      listener->onSuccess(result);
    manager->removeLookHubBaseListener(id);
  });
}

template <typename T>
void deliverFail(const std::shared_ptr<listener::CallbackManager>& manager,
                 const std::string& id,
                 T argument,
                 std::shared_ptr<model::ExceptionResult> failure) {
  if (!manager)
    return;
  BaseTask::runOnMainThread([manager, id, argument, failure] {
    if (auto listener = manager->getLookHubBaseListener<T>(id))
      listener->onFail(argument, failure);
    manager->removeLookHubBaseListener(id);
  });
}

// Removes the listener without calling it (a cancelled task).
inline void dropListener(const std::shared_ptr<listener::CallbackManager>& manager,
                         const std::string& id) {
  if (manager)
    manager->removeLookHubBaseListener(id);
}

}  // namespace lookhub::task
