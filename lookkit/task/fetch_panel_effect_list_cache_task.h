// FetchPanelEffectListCacheTask: rebuilds a panel's channel response from the list the
// network task stored, without the network. A stored list that does not read is removed.
// Runs on the configuration's executor; delivers on the main looper.
#pragma once

#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"

namespace lookhub::task {

class FetchPanelEffectListCacheTask : public BaseTask {
 public:
  static constexpr const char* TAG = "FetchPanelEffectListCacheTask";

  FetchPanelEffectListCacheTask(std::shared_ptr<EffectConfig> config,
                                std::string panel,
                                std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  void onFail(std::shared_ptr<model::ExceptionResult> failure);

  std::shared_ptr<EffectConfig> config_;
  std::string panel_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
