// DownloadProviderEffectTask: downloads a provider sticker's animated image (the url of its
// sticker_info) straight into the effect folder, without the download manager, trying up to
// the configuration's retryCount times. The file is the sticker's path when that lies inside
// the effect folder, else effectDir/<id>.gif; an id that is not a plain name or a path
// outside the folder is refused before any request (10014). Only an answer with status 200
// is written; the listener (an IDownloadProviderEffectProgressListener registered under the
// task flag) hears progress, then the sticker or the last attempt's failure (NetException
// with the status, or -2 without an answer). A cancelled task reports nothing. Runs on the
// configuration's executor; every listener call is posted to the main looper.
#pragma once

#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::task {

class DownloadProviderEffectTask : public BaseTask {
 public:
  DownloadProviderEffectTask(std::shared_ptr<EffectConfig> effectConfig,
                             std::shared_ptr<model::ProviderEffect> providerEffect,
                             std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  // Fetches and writes once; throws on any failure.
  void attempt(const std::string& url);
  // Posts onProgress to a listener that takes it.
  void reportProgress(int32_t percent, int64_t total);
  void fail(std::shared_ptr<model::ExceptionResult> failure);

  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<model::ProviderEffect> providerEffect_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
