// AlgorithmEffectFetcher: the effect fetcher that model resolution puts into a
// configuration: each effect fetch first brings the effect's algorithm models up to date,
// then downloads the effect (FetchModelAndEffectTask over the plain fetcher's task). It also
// offers the model-only operations of the algorithm repository.
//
// Holds the configuration weakly (the configuration holds its fetcher); once the
// configuration is gone, fetchEffect makes no task and the model operations do nothing.
// Threads: any; the blocking operations wait on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/task/algorithm/fetch_model_and_effect_task.h"
#include "lookkit/task/algorithm/fetch_model_task.h"
#include "lookkit/task/effect_fetcher.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::algorithm {

class AlgorithmEffectFetcher : public bridge::EffectFetcher {
 public:
  // Requirement name to the model names it needs.
  using ModelNames = std::map<std::string, std::vector<std::string>>;

  AlgorithmEffectFetcher(const std::shared_ptr<EffectConfig>& effectConfig,
                         std::shared_ptr<task::ModelConfigArbiter> modelConfigArbiter,
                         std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
                         std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache);

  // A models-then-effect task over the plain fetcher's task for the same arguments.
  std::shared_ptr<bridge::EffectFetchTask> fetchEffect(
      const bridge::EffectFetcherArguments& arguments) override;
  // Downloads the models of a placeholder effect with these requirements and model names,
  // after waiting for the model list of business 0; throws the failure.
  void fetchModels(const model::StringListRef& requirements,
                   const std::shared_ptr<ModelNames>& modelNames);
  std::shared_ptr<task::algorithm::FetchModelTask::LocalList> collectLocalModelInfo(
      const model::StringListRef& names);
  // The models a download would fetch now, from the list already decided; empty while no
  // list is known (its fetch then starts in the background) or when the check fails.
  task::algorithm::FetchModelTask::ModelList collectNeedDownloadModelsListNonBlocking(
      const model::StringListRef& names,
      int32_t businessId);

 private:
  // A model-only task over this fetcher's collaborators.
  std::shared_ptr<task::algorithm::FetchModelTask> modelTask(
      const std::shared_ptr<EffectConfig>& config) const;

  std::weak_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<task::ModelConfigArbiter> modelConfigArbiter_;
  std::shared_ptr<BuiltInResourceManager> builtInResourceManager_;
  std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache_;
};

}  // namespace lookhub::algorithm
