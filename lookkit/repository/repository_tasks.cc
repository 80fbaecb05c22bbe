/*
 * Holds the steps repository requests share: drawing an id, storing a listener and committing a
 * task.
 */
#include "lookkit/repository/repository_tasks.h"

#include "lookkit/model/util/request_util.h"

namespace lookhub::repository {

std::string newTaskId() {
  return util::TaskUtil::getInstance().generateTaskId();
}

std::string registerListener(const EffectConfig& config,
                             const std::shared_ptr<core::Object>& listener) {
  const std::string id = newTaskId();
  // Without a listener nothing is stored, but the id is still valid for the task that will carry
  // it.
  if (listener)
    config.callbackManager()->putLookHubBaseListener(id, listener);
  return id;
}

void commitTask(const EffectConfig& config, std::shared_ptr<task::BaseTask> task) {
  if (std::shared_ptr<task::TaskManager> manager = config.get_taskManager())
    manager->commit(std::move(task));
}

}  // namespace lookhub::repository
