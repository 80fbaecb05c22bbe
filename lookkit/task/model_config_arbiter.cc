#include "lookkit/task/model_config_arbiter.h"

#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/util/request_util.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/task/algorithm_model_info_memory_cache.h"

namespace lookhub::task {

using tessel::foundation::Exception;
using tessel::foundation::IllegalStateException;
using tessel::foundation::logger::Logger;

namespace {

tessel::foundation::concurrent::SharedReference<std::shared_ptr<ModelConfigArbiter>>& holder() {
  static auto* instance =
      new tessel::foundation::concurrent::SharedReference<std::shared_ptr<ModelConfigArbiter>>();
  return *instance;
}

// Runs the memory cache builds, one at a time. It lives as long as the process: an executor
// drops its pending jobs when it is destroyed, so one owned by a single request (or by an
// arbiter that a later initialize replaces) could lose the build it was given.
tessel::foundation::concurrent::executor::AsyncExecutor& memoryCacheExecutor() {
  static auto* executor = new tessel::foundation::concurrent::executor::AsyncExecutor();
  return *executor;
}

// A request handed to the task manager: no listener, one piece of work.
class BackgroundRequest : public BaseTask {
 public:
  explicit BackgroundRequest(std::function<void()> work)
      : BaseTask(util::TaskUtil::getInstance().generateTaskId(), nullptr), work_(std::move(work)) {}

 protected:
  void execute() override { work_(); }
  void onCancel() override {}

 private:
  std::function<void()> work_;
};

// The value under key, or a new one from make() put under it.
template <typename Map, typename Make>
auto getOrCreate(Map& map, const std::string& key, Make make) {
  if (auto found = map.get(key))
    return *found;
  auto made = make();
  map.put(key, made);
  return made;
}

// The answer that needs no request: none without a name, or the record already known.
std::optional<std::shared_ptr<model::algorithm::ModelInfo>> answerWithoutRequest(
    const std::optional<std::string>& name) {
  if (!name)
    return std::shared_ptr<model::algorithm::ModelInfo>();
  return ModelConfigArbiter::sSingleModelInfoMap().get(*name);
}

}  // namespace

tessel::foundation::concurrent::lock::Lock& classLock() {
  static auto* lock = new tessel::foundation::concurrent::lock::Lock();
  return *lock;
}

// Keeps what a list fetch delivers; the fetch is over either way, so its task leaves the
// table and the next blocking request starts a new one after a failure.
class ModelConfigArbiter::ListCallback : public FetchModelListTask::Callback {
 public:
  ListCallback(ModelConfigArbiter& arbiter, std::string key)
      : arbiter_(arbiter), key_(std::move(key)) {}

  // A table that names one model with two versions decides nothing: it fails the fetch.
  void onResult(std::shared_ptr<model::ServerConfig> result, int32_t businessId) override {
    std::shared_ptr<model::LoadedModelList> list;
    try {
      list = result->getLoadedModelList();
    } catch (const Exception&) {
      onFail(std::current_exception(), businessId);
      return;
    }
    sDecidedConfig().put(key_, list);
    arbiter_.listTasks_.remove(key_);
  }
  void onFail(std::exception_ptr error, int32_t) override {
    arbiter_.fetchErrors_.put(key_, error);
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Logger::e("FetchModelListTask", "fetch model list error happens!", &e);
    }
    arbiter_.listTasks_.remove(key_);
  }

 private:
  ModelConfigArbiter& arbiter_;
  std::string key_;
};

ModelConfigArbiter::SharedMap<std::shared_ptr<model::LoadedModelList>>&
ModelConfigArbiter::sDecidedConfig() {
  static auto* map = new SharedMap<std::shared_ptr<model::LoadedModelList>>();
  return *map;
}

ModelConfigArbiter::SharedMap<std::shared_ptr<model::algorithm::ModelInfo>>&
ModelConfigArbiter::sSingleModelInfoMap() {
  static auto* map = new SharedMap<std::shared_ptr<model::algorithm::ModelInfo>>();
  return *map;
}

void ModelConfigArbiter::initialize(std::shared_ptr<EffectConfig> config) {
  holder().set(std::make_shared<ModelConfigArbiter>(std::move(config)));
}

bool ModelConfigArbiter::isInitialized() {
  return holder().get() != nullptr;
}

std::shared_ptr<ModelConfigArbiter> ModelConfigArbiter::getInstance() {
  std::shared_ptr<ModelConfigArbiter> arbiter = holder().get();
  if (!arbiter)
    throw IllegalStateException("Please initialize AlgorithmRepository first!");
  return arbiter;
}

std::shared_ptr<ModelConfigArbiter> ModelConfigArbiter::getInstance(
    std::shared_ptr<EffectConfig> config) {
  if (!isInitialized())
    initialize(std::move(config));
  return getInstance();
}

ModelConfigArbiter::ModelConfigArbiter(std::shared_ptr<EffectConfig> config)
    : effectConfig_(std::move(config)),
      builtInResourceManager_(std::make_shared<lookhub::algorithm::BuiltInResourceManager>(
          effectConfig_->get_appContext(),
          effectConfig_->get_exclusionPattern())) {}

std::shared_ptr<model::LoadedModelList> ModelConfigArbiter::requireDecidedConfig(
    int32_t businessId) {
  const std::string key = convertBusinessIdToKey(businessId);
  if (auto decided = sDecidedConfig().get(key))
    return *decided;
  std::shared_ptr<FetchModelListTask> task;
  if (auto running = listTasks_.get(key)) {
    task = *running;
  } else {
    task = std::make_shared<FetchModelListTask>(effectConfig_, builtInResourceManager_, businessId,
                                                std::make_shared<ListCallback>(*this, key));
    listTasks_.put(key, task);
  }
  {
    tessel::foundation::concurrent::lock::Lock::Holder locked(classLock());
    // A caller that waited while another ran a fetch for this key reads its result; two
    // callers racing to create the task do not both run one.
    if (!task->hasRun().get_value() && !sDecidedConfig().containsKey(key)) {
      task->run();
      task->hasRun().set_value(true);
    }
  }
  std::optional<std::shared_ptr<model::LoadedModelList>> decided = sDecidedConfig().get(key);
  if (!decided) {
    if (auto error = fetchErrors_.get(key); error && *error)
      std::rethrow_exception(*error);
    throw Exception("error happens when requireDecidedConfig");
  }
  buildMemoryCache(*decided);
  return *decided;
}

std::shared_ptr<model::LoadedModelList> ModelConfigArbiter::requireDecidedConfigNonBlocking(
    int32_t businessId) {
  if (auto decided = sDecidedConfig().get(convertBusinessIdToKey(businessId)))
    return *decided;
  commitInBackground([self = shared_from_this(), businessId] {
    try {
      self->requireDecidedConfig(businessId);
    } catch (const Exception&) {
      // Logged by the fetch; the next request tries again.
    }
  });
  return nullptr;
}

std::shared_ptr<model::algorithm::ModelInfo> ModelConfigArbiter::requireSingleModel(
    int32_t businessId,
    const Text& name) {
  if (auto answer = answerWithoutRequest(name))
    return *answer;
  const std::string key = *name + "_" + std::to_string(businessId);
  auto task = getOrCreate(singleModelTasks_, key, [&] {
    return std::make_shared<algorithm::FetchModelInfoByNameTask>(effectConfig_, *name, businessId,
                                                                 std::nullopt, std::nullopt);
  });
  std::shared_ptr<model::algorithm::SingleAlgorithmModelResponse> response = task->runDirectly();
  std::shared_ptr<model::algorithm::ModelInfo> data = response ? response->get_data() : nullptr;
  if (data)
    sSingleModelInfoMap().put(*name, data);
  singleModelTasks_.remove(key);
  return data;
}

std::shared_ptr<model::algorithm::ModelInfo> ModelConfigArbiter::requireSingleModelNonBlocking(
    int32_t businessId,
    const Text& name) {
  if (auto answer = answerWithoutRequest(name))
    return *answer;
  commitInBackground([self = shared_from_this(), businessId, name] {
    self->requireSingleModel(businessId, name);
  });
  return nullptr;
}

void ModelConfigArbiter::commitInBackground(std::function<void()> work) const {
  if (const auto& manager = effectConfig_->get_taskManager())
    manager->commit(std::make_shared<BackgroundRequest>(std::move(work)));
}

void ModelConfigArbiter::buildMemoryCache(
    const std::shared_ptr<model::LoadedModelList>& list) const {
  // The disk model store registered for the algorithm folder; none registered: no build.
  std::shared_ptr<cache::AlgorithmModelCache> store =
      std::dynamic_pointer_cast<cache::AlgorithmModelCache>(
          cache::EffectCacheManager::getInstance().getCache(effectConfig_->get_algorithmDir()));
  if (!store)
    return;
  memoryCacheExecutor().execute([list, store] {
    lookhub::algorithm::AlgorithmModelInfoMemoryCache::getInstance().buildCache(list, store);
  });
}

}  // namespace lookhub::task
