// FetchModelTask: brings the algorithm models a list of names needs up to date in the disk
// model store, on the calling thread: it asks the server's model list (ModelConfigArbiter)
// for the latest record of each name, keeps a stored or built-in model that is current
// (same version, size class and MD5), downloads the others one after the other, and reports
// each download to the monitor and the model listener. A model whose download fails is
// tolerated when the store still holds a copy of the same major version (the store drops
// older versions only once a new one is committed). Also answers which models are present
// for a list of names.
//
// Threads: runs on the task thread that calls it; at most one run in the process at a time
// (classLock(), taken before the arbiter's own lock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/model/loaded_model_list.h"
#include "lookkit/model/local_model_info.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::task::algorithm {

// Serialises every model download run of the process.
tessel::foundation::concurrent::lock::Lock& classLock();

class FetchModelTask : public BaseTask {
 public:
  static constexpr const char* TAG = "look_hub";
  using ModelList = std::vector<std::shared_ptr<model::algorithm::ModelInfo>>;
  using LocalList = std::vector<std::shared_ptr<model::LocalModelInfo>>;

  FetchModelTask(std::shared_ptr<EffectConfig> effectConfig,
                 std::shared_ptr<ModelConfigArbiter> modelConfigArbiter,
                 std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
                 std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
                 model::StringListRef requirements,
                 int32_t businessId,
                 std::optional<std::string> taskId);

  // The stored models of the names, else the built-in ones; names with neither are skipped.
  std::shared_ptr<LocalList> collectLocalModelInfo(const model::StringListRef& names);
  // The models a run would download now: each name's latest server record (blocking on the
  // arbiter) against the built-in and the stored copy, with the addresses of |list|. Throws
  // "model: <name> not exist in server" for a name the server does not list, and the
  // number-reading error for a built-in model whose version is not a number.
  ModelList collectNeedDownloadModelsListInternal(
      int32_t businessId,
      const model::StringListRef& names,
      const std::shared_ptr<model::LoadedModelList>& list);

  // Downloads what is missing or stale; throws the run's failure, unless every name is a
  // built-in model.
  void execute() override;
  // Does nothing: a run that has started goes to its end.
  void onCancel() override {}

 private:
  // The bare model name of a requested name.
  std::string normalizeResourceName(const std::string& name) const;
  // "model/" + name exists in the built-in folder.
  bool isExactBuiltInResource(const std::string& name) const;
  // |effect|, or a placeholder effect named after the model.
  std::shared_ptr<model::Effect> parseEffect(std::shared_ptr<model::Effect> effect,
                                             model::algorithm::ModelInfo& info) const;
  // The latest server record of a bare name; none when the list does not have it or cannot
  // be had.
  std::shared_ptr<model::algorithm::ModelInfo> latestModelInfo(int32_t businessId,
                                                               const std::string& name) const;
  // Whether the stored or built-in copy of |name| is current against |latest|.
  bool isCurrent(const std::string& name,
                 const std::string& bare,
                 model::algorithm::ModelInfo& latest);
  // One model: download, report; a failure is reported, then failed over or thrown.
  void downloadModel(const std::shared_ptr<model::algorithm::ModelInfo>& info);
  // The received byte count over the model's addresses; throws what the last one failed
  // with.
  int64_t fetchModelBytes(const std::shared_ptr<model::algorithm::ModelInfo>& info);
  void onDownloadSuccess(const std::shared_ptr<model::Effect>& stub,
                         const std::shared_ptr<model::algorithm::ModelInfo>& info,
                         int64_t kilobytes,
                         int64_t elapsedMillis);
  void onDownloadFailure(const std::shared_ptr<model::Effect>& effect,
                         const std::shared_ptr<model::algorithm::ModelInfo>& info,
                         std::exception_ptr error);
  // Rethrows |error| unless the store holds a copy of the same major version.
  void onFailOver(model::algorithm::ModelInfo& info, std::exception_ptr error);
  bool allBuiltIn() const;

  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<ModelConfigArbiter> modelConfigArbiter_;
  std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager_;
  std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache_;
  model::StringListRef requirements_;
  int32_t businessId_;
};

}  // namespace lookhub::task::algorithm
