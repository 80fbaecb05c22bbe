/*
 * Works through a list of effects with a sliding window of single downloads and turns their
 * outcomes into one report. execute starts the first batch; each ItemListener then feeds its
 * outcome to onItemDone, which frees a slot and calls checkDownloadTask again to refill it or to
 * finish. An effect moves from the pending list to the downloading ids and ends in the downloaded
 * or the failed list, and the sizes of these lists decide when the work is complete.
 */
#include "lookkit/task/download_effect_list_task.h"

#include "lookkit/model/util/request_util.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/task/download_effect_task.h"

namespace lookhub::task {

using EffectRef = std::shared_ptr<model::Effect>;
using Failure = std::shared_ptr<model::ExceptionResult>;

// Reports one effect's outcome to its list; knows the effect it was registered for, so a
// report without an effect still settles that item.
class DownloadEffectListTask::ItemListener : public listener::IFetchEffectListener {
 public:
  ItemListener(std::shared_ptr<DownloadEffectListTask> list, EffectRef effect)
      : list_(std::move(list)), effect_(std::move(effect)) {}
  void onSuccess(EffectRef effect) override {
    if (effect)
      list_->onItemDone(effect, nullptr);
    else
      list_->onItemDone(effect_,
                        std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_NULL));
  }
  void onFail(EffectRef effect, Failure failure) override {
    list_->onItemDone(effect ? effect : effect_, failure);
  }
  // Progress and start of single items are dropped, as the list reports only its final outcome.
  void onProgress(EffectRef, int32_t, int64_t) override {}
  void onStart(EffectRef) override {}

 private:
  std::shared_ptr<DownloadEffectListTask> list_;
  EffectRef effect_;
};

// The base is initialised first, so it copies the flag and reads the configuration before either
// is moved. A null list becomes an empty one, so effects_ can be dereferenced everywhere.
DownloadEffectListTask::DownloadEffectListTask(std::shared_ptr<EffectConfig> effectConfig,
                                               EffectList effects,
                                               std::string taskFlag,
                                               std::shared_ptr<model::DownloadEffectExtra> extra)
    : BaseTask(taskFlag, effectConfig->callbackManager()),
      effectConfig_(std::move(effectConfig)),
      effects_(effects ? std::move(effects) : std::make_shared<model::RecordList<model::Effect>>()),
      taskFlag_(std::move(taskFlag)),
      extra_(std::move(extra)) {
  for (const auto& effect : *effects_)
    pendingEffects_.add(effect);
}

std::mutex& DownloadEffectListTask::classLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

void DownloadEffectListTask::execute() {
  if (pendingEffects_.isEmpty()) {
    report(nullptr);
    return;
  }
  checkDownloadTask();
}

// With 7 effects the first call commits 5 and leaves 2 pending. The first outcome lowers the
// running count to 4, so a sixth is committed, and the second brings in the seventh. Later
// outcomes find nothing pending and return until downloaded plus failed reaches 7.
void DownloadEffectListTask::checkDownloadTask() {
  const int32_t total = static_cast<int32_t>(effects_->size());
  if (pendingEffects_.isEmpty()) {
    if (downloadedEffects_.get_size() + failedEffects_.get_size() != total)
      return;
    if (downloadedEffects_.get_size() == total) {
      report(nullptr);
    } else {
      // The front entry is the failure that was reported first, which need not belong to the
      // earliest effect in the list.
      std::vector<Failed> failed = failedEffects_.toVector();
      report(!failed.empty() && failed.front().second
                 ? failed.front().second
                 : std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_DOWNLOAD_ERROR));
    }
    return;
  }
  if (downloadingIds_.get_size() >= MAX_DOWNLOADING_COUNT)
    return;
  std::shared_ptr<DownloadEffectListTask> self = shared_from_this();
  while (downloadingIds_.get_size() < MAX_DOWNLOADING_COUNT) {
    std::shared_ptr<DownloadEffectTask> task;
    {
      // Testing for emptiness and taking the first entry happen under one lock, so two threads
      // cannot take the same effect or remove from an emptied list.
      std::lock_guard<std::mutex> lock(classLock());
      if (pendingEffects_.isEmpty())
        break;
      EffectRef effect = pendingEffects_.removeAt(0);
      downloadingIds_.add(effect ? effect->get_id() : std::string());
      const std::string id = util::TaskUtil::getInstance().generateTaskId();
      // The listener is registered before the task is committed, so that even an immediate outcome
      // finds it.
      effectConfig_->callbackManager()->putLookHubBaseListener(
          id, std::make_shared<ItemListener>(self, effect));
      task = std::make_shared<DownloadEffectTask>(effect, effectConfig_, id, extra_);
    }
    if (std::shared_ptr<TaskManager> manager = effectConfig_->get_taskManager())
      manager->commit(task);
  }
}

void DownloadEffectListTask::onItemDone(const EffectRef& effect, const Failure& failure) {
  downloadingIds_.remove(effect ? effect->get_id() : std::string());
  if (failure)
    failedEffects_.add(Failed(effect, failure));
  else
    downloadedEffects_.add(effect);
  checkDownloadTask();
}

void DownloadEffectListTask::report(Failure failure) {
  // The exchange lets one caller through, so a second completion cannot report again.
  if (reported_.exchange(true))
    return;
  auto manager = effectConfig_->callbackManager();
  const std::string flag = taskFlag_;
  EffectList effects = effects_;
  runOnMainThread([manager, flag, effects, failure] {
    if (auto listener = manager->getLookHubBaseListener<EffectList>(flag)) {
      if (failure)
        listener->onFail(effects, failure);
      else
        listener->onSuccess(effects);
    }
    manager->removeLookHubBaseListener(flag);
  });
}

}  // namespace lookhub::task
