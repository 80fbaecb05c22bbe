// FetchModelAndEffectTask: the effect fetch of model resolution: it brings the effect's
// algorithm models up to date (FetchModelTask, business 0) and then runs the plain effect
// download on the same thread, whose events it passes on as its own. When the models fail,
// the effect is not downloaded: the task ends with onFailed and onFinally, and the monitor
// hears an effect-download failure with code 10018. Without an effect task it only fetches
// models (AlgorithmEffectFetcher::fetchModels).
//
// Threads: execute runs on one task thread from start to end.
#pragma once

#include <cstdint>
#include <memory>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/task/effect_fetcher.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::task::algorithm {

class FetchModelAndEffectTask : public bridge::EffectFetchTask {
 public:
  // The name of the placeholder effect of model-only fetches.
  static constexpr const char* STUB_EFFECT_NAME = "Stub";

  // Replaces the effect task's listener by one that forwards to this task.
  FetchModelAndEffectTask(
      std::shared_ptr<bridge::EffectFetchTask> effectTask,
      std::shared_ptr<bridge::EffectFetcherArguments> arguments,
      std::shared_ptr<ModelConfigArbiter> modelConfigArbiter,
      std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
      std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
      std::shared_ptr<EffectConfig> effectConfig);

  void execute() override;
  // The models of the arguments' effect, blocking; throws the model failure (after the
  // monitor report), or "Effect Requirements Decrypt Failed, ..." for an effect whose
  // encrypted requirements gave no usable names.
  void fetchModels(const bridge::EffectFetcherArguments& arguments, int32_t businessId);

 private:
  class Forwarder;

  std::shared_ptr<bridge::EffectFetchTask> effectTask_;
  std::shared_ptr<bridge::EffectFetcherArguments> arguments_;
  std::shared_ptr<ModelConfigArbiter> modelConfigArbiter_;
  std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager_;
  std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache_;
  std::shared_ptr<EffectConfig> effectConfig_;
};

}  // namespace lookhub::task::algorithm
