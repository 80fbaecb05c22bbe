// For tests that commit work to a configuration's task manager: waits until its executor has
// run everything committed so far.
#pragma once

#include <future>
#include <memory>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/task_manager.h"
#include "lookkit/foundation/concurrent/executor.h"

namespace lookhub::task {

// The executor runs its tasks one at a time in submission order, so a marker task behind
// them runs last. Returns at once when the configuration has no executor.
inline void FlushTaskManager(const EffectConfig& config) {
  const std::shared_ptr<TaskManager>& manager = config.get_taskManager();
  if (!manager || !manager->get_executor())
    return;
  class Marker : public tessel::foundation::concurrent::Runnable {
   public:
    void run() override { done.set_value(); }
    std::promise<void> done;
  };
  auto marker = std::make_shared<Marker>();
  std::future<void> ran = marker->done.get_future();
  manager->get_executor()->execute(marker);
  ran.wait();
}

}  // namespace lookhub::task
