// FetchDownloadedEffectListTask: a panel's effect list rebuilt from the list the last panel
// fetch stored, keeping only the effects whose package is in the effect cache.
// FetchEffectFromCacheTask: whether one effect's package is in the effect cache. Neither
// touches the network; both run on the configuration's executor and deliver on the main
// looper.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class FetchDownloadedEffectListTask : public BaseTask {
 public:
  static constexpr const char* TAG = "FetchDownloadedEffectListTask";

  FetchDownloadedEffectListTask(std::shared_ptr<EffectConfig> config,
                                std::optional<std::string> panel,
                                std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  std::shared_ptr<model::EffectChannelModel> readStoredList() const;
  void onFail(int32_t code);

  std::shared_ptr<EffectConfig> config_;
  std::optional<std::string> panel_;
  std::string taskFlag_;
};

class FetchEffectFromCacheTask : public BaseTask {
 public:
  FetchEffectFromCacheTask(std::shared_ptr<EffectConfig> config,
                           std::shared_ptr<model::Effect> effect,
                           std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<model::Effect> effect_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
