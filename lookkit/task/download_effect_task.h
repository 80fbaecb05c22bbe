// DownloadEffectTask: one request to bring an effect onto the disk. The first request for an
// archive (by its expected MD5) runs the configuration's effect fetcher on its worker
// thread; a request that arrives while that archive is downloading waits for it and hears
// the same outcome. Every call to the requester's listener is posted to the main looper.
// An effect whose id is not a plain name fails with CODE_INVALID_EFFECT_ID and requests
// nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/effect.h"
#include "lookkit/model/records.h"
#include "lookkit/task/effect_fetcher.h"

namespace lookhub::task {

class DownloadEffectTask : public BaseTask {
 public:
  static constexpr const char* TAG = "DownloadEffectTask";

  DownloadEffectTask(std::shared_ptr<model::Effect> effect,
                     std::shared_ptr<EffectConfig> effectConfig,
                     std::string taskId,
                     std::shared_ptr<model::DownloadEffectExtra> extra = nullptr);

  // Registers the request under the class-wide lock: starts the archive's download, or joins
  // the one in progress.
  void onPreExecute() override;
  // Stops the fetch before its next address, then cancels as every task does.
  void cancel() override;

  // The lock shared by every DownloadEffectTask (registry checks and removals).
  static std::mutex& classLock();

 protected:
  void execute() override;
  void onCancel() override;

 private:
  class FetchTaskListener;
  class WaitingListener;

  void onFetchStart();
  void onFetchProgress(int32_t progress, int64_t totalSize);
  void onFetchResponse(const std::shared_ptr<EffectTaskResult>& result);
  void onFetchFailed(const std::shared_ptr<model::ExceptionResult>& failure);
  // Fails the download this request started (waiting requests included) and the requester.
  void failDownload(std::shared_ptr<model::ExceptionResult> failure);
  // Posts a call to the requester's listener, when it is an IFetchEffectListener.
  template <typename Call>
  void toRequester(Call call, bool remove) const;
  void mobResult(bool success, const std::shared_ptr<model::ExceptionResult>& failure) const;

  std::shared_ptr<model::Effect> effect_;
  std::shared_ptr<EffectConfig> effectConfig_;
  std::string taskFlag_;
  std::shared_ptr<model::DownloadEffectExtra> extra_;
  model::StringListRef urls_;
  std::optional<std::string> md5_;
  tessel::foundation::concurrent::SharedReference<std::shared_ptr<bridge::EffectFetchTask>>
      fetchTask_;
  std::atomic<bool> shouldRun_{true};
  std::atomic<bool> invalidId_{false};
  // This request entered the archive's download and has not ended it yet.
  std::atomic<bool> registered_{false};
  std::atomic<bool> started_{false};
};

}  // namespace lookhub::task
