// EffectFetcher: makes the synchronous task that brings one effect's archive onto the disk
// and unpacks it. The configuration holds the fetcher in use (by default the one over the
// download manager); the download task runs the task it makes on its own worker thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/effect_task_result.h"
#include "lookkit/exec/sync_task.h"
#include "lookkit/model/records.h"
#include "lookkit/runtime/object.h"

namespace lookhub::bridge {

// What one fetch is given: the effect (its local paths are filled in by the fetch), its
// download addresses in the order they are tried, and the folder that receives it.
class EffectFetcherArguments : public core::Object {
 public:
  EffectFetcherArguments(std::shared_ptr<model::Effect> effect,
                         model::StringListRef downloadUrl,
                         std::optional<std::string> effectDir)
      : effect_(std::move(effect)),
        downloadUrl_(std::move(downloadUrl)),
        effectDir_(std::move(effectDir)) {}

  const std::shared_ptr<model::Effect>& get_effect() const { return effect_; }
  const model::StringListRef& get_downloadUrl() const { return downloadUrl_; }
  const std::optional<std::string>& get_effectDir() const { return effectDir_; }
  const std::shared_ptr<model::Effect>& component1() const { return effect_; }
  const model::StringListRef& component2() const { return downloadUrl_; }
  const std::optional<std::string>& component3() const { return effectDir_; }
  std::shared_ptr<EffectFetcherArguments> copy(std::shared_ptr<model::Effect> effect,
                                               model::StringListRef downloadUrl,
                                               std::optional<std::string> effectDir) const {
    return std::make_shared<EffectFetcherArguments>(std::move(effect), std::move(downloadUrl),
                                                    std::move(effectDir));
  }
  bool equals(const core::Object* other) const;
  int32_t hashCode() const;
  std::string toString() const;

 private:
  std::shared_ptr<model::Effect> effect_;
  model::StringListRef downloadUrl_;
  std::optional<std::string> effectDir_;
};

using EffectFetchTask = task::SyncTask<std::shared_ptr<task::EffectTaskResult>>;

class EffectFetcher : public core::Object {
 public:
  // A new task, not started.
  virtual std::shared_ptr<EffectFetchTask> fetchEffect(const EffectFetcherArguments& arguments) = 0;
};

}  // namespace lookhub::bridge
