// DownloadEffectListTask: downloads a list of effects, each through its own
// DownloadEffectTask, and reports once for the whole list: success when every effect is on
// disk, else the first failure. At most MAX_DOWNLOADING_COUNT downloads are committed at a
// time (they run one after another on the executor). An item reported without an effect
// counts as failed, so the list always completes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/collections/shared_mutable_list.h"
#include "lookkit/model/effect.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

using EffectList = model::RecordListRef<model::Effect>;

class DownloadEffectListTask : public BaseTask,
                               public std::enable_shared_from_this<DownloadEffectListTask> {
 public:
  static constexpr int32_t MAX_DOWNLOADING_COUNT = 5;

  // Made with std::make_shared: each item listener keeps the list alive.
  DownloadEffectListTask(std::shared_ptr<EffectConfig> effectConfig,
                         EffectList effects,
                         std::string taskFlag,
                         std::shared_ptr<model::DownloadEffectExtra> extra);

  static std::mutex& classLock();

 protected:
  void execute() override;
  void onCancel() override {}

 private:
  class ItemListener;
  using Failed = std::pair<std::shared_ptr<model::Effect>, std::shared_ptr<model::ExceptionResult>>;

  void checkDownloadTask();
  void onItemDone(const std::shared_ptr<model::Effect>& effect,
                  const std::shared_ptr<model::ExceptionResult>& failure);
  void report(std::shared_ptr<model::ExceptionResult> failure);

  std::shared_ptr<EffectConfig> effectConfig_;
  EffectList effects_;
  std::string taskFlag_;
  std::shared_ptr<model::DownloadEffectExtra> extra_;
  tessel::foundation::collections::SharedMutableList<std::shared_ptr<model::Effect>>
      pendingEffects_;
  tessel::foundation::collections::SharedMutableList<std::string> downloadingIds_;
  tessel::foundation::collections::SharedMutableList<std::shared_ptr<model::Effect>>
      downloadedEffects_;
  tessel::foundation::collections::SharedMutableList<Failed> failedEffects_;
  std::atomic<bool> reported_{false};
};

}  // namespace lookhub::task
