// What every repository request does with its task: takes a fresh task id with the caller's
// listener stored under it, then commits the task to the configuration's task manager.
#pragma once

#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/runtime/object.h"

namespace lookhub::repository {

// A fresh task id.
std::string newTaskId();

// A fresh task id with |listener|, when given, stored under it.
std::string registerListener(const EffectConfig& config,
                             const std::shared_ptr<core::Object>& listener);

// Commits |task| to the configuration's task manager; nothing without one.
void commitTask(const EffectConfig& config, std::shared_ptr<task::BaseTask> task);

}  // namespace lookhub::repository
