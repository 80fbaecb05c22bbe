// AlgorithmRepository: the process-wide entry point for algorithm models: whether an
// effect's models are ready on this machine, downloads of the models that requirements or
// model names need, the models present locally, and a model name's file URI. Built once
// from a configuration (initialize) and reached through getInstance; the facade asks it
// whether an effect is ready.
//
// Threads: any. The readiness check, the local list and the URI lookup run on the caller's
// thread and never touch the network. The three fetches return at once; their work runs on
// the configuration's task executor and their listeners are called on lookkit's main looper,
// not through the listener registry. The fetcher and finder are made on first use (two
// racing first uses may each make one; the later one is kept).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/local_model_info.h"
#include "lookkit/model/records.h"
#include "lookkit/runtime/object.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/task/algorithm/algorithm_effect_fetcher.h"
#include "lookkit/task/algorithm/algorithm_resource_finder.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::repository {

// An object so that the function table can hand the repository across.
class AlgorithmRepository : public core::Object {
 public:
  static constexpr const char* TAG = "AlgorithmRepository";
  using Names = model::StringListRef;
  using ModelNames = algorithm::AlgorithmEffectFetcher::ModelNames;
  template <typename T>
  using Listener = std::shared_ptr<listener::ILookHubBaseListener<T>>;
  using LocalList = std::vector<std::shared_ptr<model::LocalModelInfo>>;

  // A new repository for the configuration becomes the registered one, replacing any other.
  static void initialize(std::shared_ptr<EffectConfig> config);
  static bool isInitialized();
  // Throws "Please initialize AlgorithmRepository first!" when none is registered.
  static std::shared_ptr<AlgorithmRepository> getInstance();

  explicit AlgorithmRepository(std::shared_ptr<EffectConfig> config);

  // False for an effect whose encrypted requirements did not decrypt; true for one that
  // needs no model; else whether every model it needs is present and current.
  bool areRequirementsReady(const std::shared_ptr<model::Effect>& effect);
  // The local models the requirements need (through the host's requirements peeker).
  std::shared_ptr<LocalList> fetchLocalModelInfo(const Names& requirements);
  // Downloads what the requirements need; the listener gets the requirements back. Nothing
  // happens without a task manager.
  void fetchResourcesNeededByRequirements(const Names& requirements, Listener<Names> listener);
  // Downloads what the requirements and the named models need; the listener gets the
  // finder's effect handle.
  void fetchResourcesByRequirementsAndModelNames(const Names& requirements,
                                                 std::shared_ptr<ModelNames> modelNames,
                                                 Listener<int64_t> listener);
  // Downloads the named models of the business; the listener gets the names back.
  void fetchResourcesWithModelNames(int32_t businessId,
                                    const Names& modelNames,
                                    Listener<Names> listener);
  void fetchResourcesWithModelNames(const Names& modelNames, Listener<Names> listener) {
    fetchResourcesWithModelNames(0, modelNames, std::move(listener));
  }
  // The finder's answer for the name: the model file's URI or one of its fixed answers.
  std::optional<std::string> findResourceUri(int32_t businessId,
                                             const std::optional<std::string>& directory,
                                             const std::string& name);
  std::optional<std::string> findResourceUri(int32_t businessId, const std::string& name) {
    return findResourceUri(businessId, std::nullopt, name);
  }
  std::shared_ptr<algorithm::AlgorithmEffectFetcher> getEffectFetcher();

  const std::shared_ptr<cache::AlgorithmModelCache>& get_modelCache() const { return modelCache_; }

 private:
  std::shared_ptr<algorithm::AlgorithmResourceFinder> getResourceFinder();
  // Available to the finder and nothing left to download by the list already decided.
  bool isModelReadyLocally(const std::string& name);
  // Commits |work| to the task manager; its failure goes to |onFail|, else |onSuccess|
  // runs. Nothing happens without a task manager.
  void commit(std::function<void()> work,
              std::function<void()> onSuccess,
              std::function<void(std::exception_ptr)> onFail) const;

  std::shared_ptr<EffectConfig> config_;
  std::shared_ptr<task::ModelConfigArbiter> arbiter_;
  std::shared_ptr<algorithm::BuiltInResourceManager> builtInResources_;
  std::shared_ptr<cache::AlgorithmModelCache> modelCache_;
  tessel::foundation::concurrent::SharedReference<
      std::shared_ptr<algorithm::AlgorithmEffectFetcher>>
      effectFetcherRef_;
  tessel::foundation::concurrent::SharedReference<
      std::shared_ptr<algorithm::AlgorithmResourceFinder>>
      resourceFinderRef_;
};

}  // namespace lookhub::repository
