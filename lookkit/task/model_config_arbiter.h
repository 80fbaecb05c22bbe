// ModelConfigArbiter: the server's decision of which algorithm models belong to a business
// id, fetched once per business id and kept for the whole process. Blocking requests (for
// tasks that must know the list) run the fetch on the calling thread; non-blocking ones
// (for lookups that must never wait) answer from memory and hand a missing fetch to the
// configuration's task manager. Single models missing from a list are asked for by name.
//
// Threads: any. The decided lists and single records are shared by every arbiter; the
// running of list fetches is serialised by one process-wide lock, so concurrent blocking
// requests for one business id make one request and the others read its result.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/model/loaded_model_list.h"
#include "lookkit/runtime/object.h"
#include "lookkit/task/fetch_model_info_by_name_task.h"
#include "lookkit/task/fetch_model_list_task.h"

namespace lookhub::task {

// Serialises the running of model list fetches in the process.
tessel::foundation::concurrent::lock::Lock& classLock();

class ModelConfigArbiter : public core::Object,
                           public std::enable_shared_from_this<ModelConfigArbiter> {
 public:
  template <typename V>
  using SharedMap = tessel::foundation::collections::SharedMutableMap<std::string, V>;
  using Text = std::optional<std::string>;

  // The decided model list per business key ("biz_" + id), shared by every arbiter.
  static SharedMap<std::shared_ptr<model::LoadedModelList>>& sDecidedConfig();
  // Single model records by model name, shared by every arbiter.
  static SharedMap<std::shared_ptr<model::algorithm::ModelInfo>>& sSingleModelInfoMap();

  // A new arbiter for the configuration becomes the process-wide one.
  static void initialize(std::shared_ptr<EffectConfig> config);
  static bool isInitialized();
  // Throws IllegalStateException "Please initialize AlgorithmRepository first!" without one.
  static std::shared_ptr<ModelConfigArbiter> getInstance();
  // Initialises with the configuration first when there is no arbiter yet.
  static std::shared_ptr<ModelConfigArbiter> getInstance(std::shared_ptr<EffectConfig> config);

  // Made with std::make_shared: background requests keep the arbiter alive.
  explicit ModelConfigArbiter(std::shared_ptr<EffectConfig> config);

  // The decided list, fetched on this thread when not known yet. Throws the fetch's error,
  // or "error happens when requireDecidedConfig" when there is none.
  std::shared_ptr<model::LoadedModelList> requireDecidedConfig(int32_t businessId);
  // The decided list when known; otherwise none, and the fetch goes to the task manager.
  std::shared_ptr<model::LoadedModelList> requireDecidedConfigNonBlocking(int32_t businessId);
  // The record of one model, asked for on this thread when not known; none after a failure.
  std::shared_ptr<model::algorithm::ModelInfo> requireSingleModel(int32_t businessId,
                                                                  const Text& name);
  // The record when known; otherwise none, and the request goes to the task manager.
  std::shared_ptr<model::algorithm::ModelInfo> requireSingleModelNonBlocking(int32_t businessId,
                                                                             const Text& name);

  const std::shared_ptr<EffectConfig>& get_effectConfig() const { return effectConfig_; }

 private:
  class ListCallback;

  // Commits a background task running `work` to the configuration's task manager, if any.
  void commitInBackground(std::function<void()> work) const;
  // Starts the model memory cache's build for a new list on the process's model memory cache
  // executor, when a disk model store is registered for the configuration's algorithm folder.
  void buildMemoryCache(const std::shared_ptr<model::LoadedModelList>& list) const;

  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager_;
  SharedMap<std::exception_ptr> fetchErrors_;
  SharedMap<std::shared_ptr<FetchModelListTask>> listTasks_;
  SharedMap<std::shared_ptr<algorithm::FetchModelInfoByNameTask>> singleModelTasks_;
};

}  // namespace lookhub::task
