// EffectFetcherImpl: the default effect fetcher. Its task, EffectFetcherTask, tries the
// effect's addresses in order through a DownloadManager that stores the archive in the
// effect store (MD5 checked) and unpacks it, on the calling thread, and ends with exactly
// one of onResponse or onFailed. The archive and folder are always the layout inside the
// effect folder (folder/id.zip, folder/id), whatever paths the effect record carried.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/storage/download/download_manager.h"
#include "lookkit/task/effect_fetcher.h"

namespace lookhub::bridge {

class EffectFetcherImpl : public EffectFetcher {
 public:
  // Holds the configuration weakly: the configuration holds its fetcher.
  explicit EffectFetcherImpl(const std::shared_ptr<EffectConfig>& effectConfig)
      : effectConfig_(effectConfig) {}
  std::shared_ptr<EffectConfig> get_effectConfig() const { return effectConfig_.lock(); }
  std::shared_ptr<EffectFetchTask> fetchEffect(const EffectFetcherArguments& arguments) override;

 private:
  std::weak_ptr<EffectConfig> effectConfig_;
};

}  // namespace lookhub::bridge

namespace lookhub::task {

using bridge::EffectFetchTask;

class EffectFetcherTask : public bridge::EffectFetchTask {
 public:
  static constexpr const char* TAG = "EffectFetcherTask";

  // No download manager: there was no network client when the task was made.
  EffectFetcherTask(bridge::EffectFetcherArguments arguments,
                    std::shared_ptr<download::DownloadManager> downloadManager,
                    std::shared_ptr<EffectConfig> effectConfig);

  void execute() override;
  void onResponse(EffectFetchTask& task, std::shared_ptr<EffectTaskResult> result) override;
  void onFailed(EffectFetchTask& task, std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  class DownloadCallback;
  using Text = std::optional<std::string>;

  void fail(std::shared_ptr<model::ExceptionResult> failure) {
    onFailed(*this, std::move(failure));
  }
  // Removes what a failed last attempt left: through the effect store when it manages the
  // folder, else the unpacked folder and the archive.
  void removePartial() const;
  std::string label() const;

  bridge::EffectFetcherArguments arguments_;
  std::shared_ptr<download::DownloadManager> downloadManager_;
  std::shared_ptr<EffectConfig> effectConfig_;
  tessel::foundation::concurrent::SharedReference<Text> currentUrl_;
  std::atomic<int64_t> downloadTime_{0};
  std::atomic<int64_t> unzipTime_{0};
  std::atomic<int64_t> fileSize_{0};
  std::shared_ptr<model::Effect> effect_;
};

}  // namespace lookhub::task
