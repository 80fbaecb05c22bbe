/*
 * Joins model resolution to effect fetching. Each public operation first locks the weak
 * configuration and ends early when it is gone; otherwise it builds a fresh task from the shared
 * arbiter, built-in resources and model cache and lets that task do the work. The fetcher itself
 * keeps no state between calls beyond these collaborators. fetchEffect just returns its task,
 * while the model operations run theirs before returning.
 */
#include "lookkit/task/algorithm/algorithm_effect_fetcher.h"

#include "lookkit/foundation/errors.h"
#include "lookkit/task/effect_fetcher_impl.h"
#include "lookkit/task/string_map_json.h"

namespace lookhub::algorithm {

using task::algorithm::FetchModelAndEffectTask;
using task::algorithm::FetchModelTask;

AlgorithmEffectFetcher::AlgorithmEffectFetcher(
    const std::shared_ptr<EffectConfig>& effectConfig,
    std::shared_ptr<task::ModelConfigArbiter> modelConfigArbiter,
    std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
    std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache)
    : effectConfig_(effectConfig),
      modelConfigArbiter_(std::move(modelConfigArbiter)),
      builtInResourceManager_(std::move(builtInResourceManager)),
      algorithmModelCache_(std::move(algorithmModelCache)) {}

std::shared_ptr<bridge::EffectFetchTask> AlgorithmEffectFetcher::fetchEffect(
    const bridge::EffectFetcherArguments& arguments) {
  // The local shared_ptr keeps the configuration alive until the call ends, even if its last other
  // owner lets go meanwhile.
  std::shared_ptr<EffectConfig> config = effectConfig_.lock();
  if (!config)
    return nullptr;
  return std::make_shared<FetchModelAndEffectTask>(
      bridge::EffectFetcherImpl(config).fetchEffect(arguments),
      std::make_shared<bridge::EffectFetcherArguments>(arguments), modelConfigArbiter_,
      builtInResourceManager_, algorithmModelCache_, config);
}

std::shared_ptr<FetchModelTask> AlgorithmEffectFetcher::modelTask(
    const std::shared_ptr<EffectConfig>& config) const {
  return std::make_shared<FetchModelTask>(config, modelConfigArbiter_, builtInResourceManager_,
                                          algorithmModelCache_, nullptr, 0, std::nullopt);
}

void AlgorithmEffectFetcher::fetchModels(const model::StringListRef& requirements,
                                         const std::shared_ptr<ModelNames>& modelNames) {
  std::shared_ptr<EffectConfig> config = effectConfig_.lock();
  if (!config)
    return;
  // Waits here, before any task is built; without an arbiter the wait is skipped.
  if (modelConfigArbiter_)
    modelConfigArbiter_->requireDecidedConfig(0);
  auto stub = std::make_shared<model::Effect>();
  stub->set_name(FetchModelAndEffectTask::STUB_EFFECT_NAME);
  if (requirements)
    stub->set_requirements(requirements);
  // The names travel inside the effect as JSON text. Without a converter in the configuration an
  // empty text is set instead; with no names the field is left alone.
  if (modelNames && !modelNames->empty())
    stub->set_model_names(config->get_jsonConverter() ? task::writeTextListMap(*modelNames)
                                                      : std::string());
  // The two nulls stand where fetchEffect passes the inner effect task and its arguments: there is
  // no effect to download here. The task can live on the stack because fetchModels is called
  // directly on it.
  FetchModelAndEffectTask modelsOnly(nullptr, nullptr, modelConfigArbiter_, builtInResourceManager_,
                                     algorithmModelCache_, config);
  modelsOnly.fetchModels(bridge::EffectFetcherArguments(stub, nullptr, std::nullopt), 0);
}

std::shared_ptr<FetchModelTask::LocalList> AlgorithmEffectFetcher::collectLocalModelInfo(
    const model::StringListRef& names) {
  std::shared_ptr<EffectConfig> config = effectConfig_.lock();
  if (!config)
    return std::make_shared<FetchModelTask::LocalList>();
  return modelTask(config)->collectLocalModelInfo(names);
}

FetchModelTask::ModelList AlgorithmEffectFetcher::collectNeedDownloadModelsListNonBlocking(
    const model::StringListRef& names,
    int32_t businessId) {
  std::shared_ptr<EffectConfig> config = effectConfig_.lock();
  // Unlike fetchModels, this needs the arbiter, since the list to compare against comes from it.
  if (!config || !modelConfigArbiter_)
    return {};
  std::shared_ptr<model::LoadedModelList> list =
      modelConfigArbiter_->requireDecidedConfigNonBlocking(businessId);
  // No list is decided yet; the empty result then does not mean that the models are up to date.
  if (!list)
    return {};
  try {
    return modelTask(config)->collectNeedDownloadModelsListInternal(businessId, names, list);
  } catch (const tessel::foundation::Exception&) {
    return {};
  }
}

}  // namespace lookhub::algorithm
