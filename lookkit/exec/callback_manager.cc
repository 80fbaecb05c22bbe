/*
 * Passes each registry operation to a single call on the shared map; a caller's lookup and later
 * removal are therefore two separate steps.
 */
#include "lookkit/exec/callback_manager.h"

namespace lookhub::listener {

void CallbackManager::putLookHubBaseListener(const std::string& taskId,
                                             std::shared_ptr<core::Object> listener) {
  listeners_.put(taskId, std::move(listener));
}

std::shared_ptr<core::Object> CallbackManager::get(const std::string& taskId) const {
  // An unknown id and a stored null pointer both give null.
  return listeners_.get(taskId).value_or(nullptr);
}

void CallbackManager::removeLookHubBaseListener(const std::string& taskId) {
  listeners_.remove(taskId);
}

void CallbackManager::destroy() {
  listeners_.clear();
}

}  // namespace lookhub::listener
