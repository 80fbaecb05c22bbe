/*
 * Tells whether an effect's models are ready, lists local models and fetches the ones that are
 * needed, through one shared repository. initialize must run before getInstance, which throws
 * otherwise. Readiness checks and lookups run on the caller's thread, while fetches go through
 * commit to the configured task manager and report to their listener on the main thread. The
 * fetcher and the finder are made on first use from the same model cache and built-in resources.
 */
#include "lookkit/repository/algorithm_repository.h"

#include <atomic>

#include "lookkit/exec/base_task.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/util/algorithm_utils.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/model/util/request_util.h"
#include "lookkit/model/util/requirement_resource_mapper.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/task/algorithm/fetch_model_task.h"
#include "lookkit/task/algorithm/model_cache_registration.h"
#include "lookkit/task/algorithm_model_info_memory_cache.h"

namespace lookhub::repository {
namespace {

using tessel::foundation::Exception;
using tessel::foundation::logger::Logger;

// The holder is allocated once and not deleted, so a late call at process exit still finds it.
tessel::foundation::concurrent::SharedReference<std::shared_ptr<AlgorithmRepository>>&
instanceRef() {
  static auto* holder =
      new tessel::foundation::concurrent::SharedReference<std::shared_ptr<AlgorithmRepository>>();
  return *holder;
}

// One asynchronous repository operation: a fresh task id, no listener registry; cancelled,
// it does nothing.
class RepositoryTask : public task::BaseTask {
 public:
  explicit RepositoryTask(std::function<void()> work)
      : BaseTask(util::TaskUtil::getInstance().generateTaskId(), nullptr), work_(std::move(work)) {}

 protected:
  void execute() override { work_(); }
  void onCancel() override {}

 private:
  std::function<void()> work_;
};

// Separates a queued task from the caller's list, which may change before the task runs; null
// becomes an empty list.
model::StringListRef CopyOf(const model::StringListRef& names) {
  return std::make_shared<model::StringList>(names ? *names : model::StringList());
}

}  // namespace

void AlgorithmRepository::initialize(std::shared_ptr<EffectConfig> config) {
  // A second call installs a new repository; code that still holds the earlier shared pointer
  // keeps using the old one.
  instanceRef().set(std::make_shared<AlgorithmRepository>(std::move(config)));
}

bool AlgorithmRepository::isInitialized() {
  return instanceRef().get() != nullptr;
}

std::shared_ptr<AlgorithmRepository> AlgorithmRepository::getInstance() {
  // The reference is read once into a local, so the pointer tested is the pointer returned even if
  // initialize swaps it in between.
  std::shared_ptr<AlgorithmRepository> repository = instanceRef().get();
  if (!repository)
    throw Exception("Please initialize AlgorithmRepository first!");
  return repository;
}

// The initialisers after the first read the member config_, because the parameter is empty once
// moved. Members are initialised in the order of their declaration, so config_ has to be declared
// before the others, and builtInResources_ before modelCache_. The config must not be null, since
// it is dereferenced here.
AlgorithmRepository::AlgorithmRepository(std::shared_ptr<EffectConfig> config)
    : config_(std::move(config)),
      arbiter_(task::ModelConfigArbiter::getInstance(config_)),
      builtInResources_(
          std::make_shared<algorithm::BuiltInResourceManager>(config_->get_appContext(),
                                                              config_->get_exclusionPattern())),
      modelCache_(algorithm::registeredModelCache(*config_, builtInResources_)) {}

// Made on the first call and kept for later ones; callers get a shared pointer, so a task can hold
// the fetcher for as long as it runs.
std::shared_ptr<algorithm::AlgorithmEffectFetcher> AlgorithmRepository::getEffectFetcher() {
  if (auto fetcher = effectFetcherRef_.get())
    return fetcher;
  auto made = std::make_shared<algorithm::AlgorithmEffectFetcher>(config_, arbiter_,
                                                                  builtInResources_, modelCache_);
  effectFetcherRef_.set(made);
  return made;
}

std::shared_ptr<algorithm::AlgorithmResourceFinder> AlgorithmRepository::getResourceFinder() {
  if (auto finder = resourceFinderRef_.get())
    return finder;
  auto made = std::make_shared<algorithm::AlgorithmResourceFinder>(
      modelCache_, builtInResources_, config_->get_modelDownloadEventListener());
  resourceFinderRef_.set(made);
  return made;
}

bool AlgorithmRepository::areRequirementsReady(const std::shared_ptr<model::Effect>& effect) {
  if (!effect)
    return false;
  // Tested first, because a partly decrypted list would yield too few names and could make the
  // effect look ready.
  if (util::AlgorithmUtils::isRequirementsInvalid(*effect)) {
    Logger::e(TAG,
              "decrypt error effect: " + effect->get_effect_id() + ", name: " + effect->get_name() +
                  ", requirements_sec: " + core::stringListText(effect->get_requirements_sec()));
    return false;
  }
  model::StringListRef names =
      util::AlgorithmUtils::getResourceNameArrayOfEffect(*effect, config_->get_jsonConverter());
  // An effect that needs no models counts as ready. This includes the case where the name lookup
  // gave no list, for example because no peeker is installed and the effect names no models
  // itself.
  if (!names || names->empty()) {
    Logger::d(TAG, "effect: " + effect->get_effect_id() + ", name: " + effect->get_name() +
                       " returned empty resourceNameArrayOfEffect");
    return true;
  }
  auto& memory = algorithm::AlgorithmModelInfoMemoryCache::getInstance();
  for (const std::string& name : *names) {
    // A yes from the memory cache settles the name, but a no does not: the local check still
    // decides. The cache is asked by bare name, so "face_v1.2.model" is looked up as "face", while
    // the local check gets the name unchanged.
    const bool ready =
        memory.hasBuiltCache()
            ? memory.isModelReady(util::ModelNameProcessor::getInstance().getNameOfModel(name)) ||
                  isModelReadyLocally(name)
            : isModelReadyLocally(name);
    if (!ready)
      return false;
  }
  return true;
}

// Ready means two things at once: the finder has the resource, and the fetcher would not put it on
// its download list. An Exception from either counts as not ready, so the caller would see false
// rather than an error.
bool AlgorithmRepository::isModelReadyLocally(const std::string& name) {
  try {
    const bool available = getResourceFinder()->isResourceAvailable(name);
    auto single = std::make_shared<model::StringList>(1, name);
    // The download list is only worked out when the resource is available.
    return available &&
           getEffectFetcher()->collectNeedDownloadModelsListNonBlocking(single, 0).empty();
  } catch (const Exception&) {
    return false;
  }
}

std::shared_ptr<AlgorithmRepository::LocalList> AlgorithmRepository::fetchLocalModelInfo(
    const Names& requirements) {
  // Returns an empty list rather than null, without asking the peeker. Past this point the
  // peeker's answer may be null, and it is handed to the fetcher as it is.
  if (!requirements || requirements->empty())
    return std::make_shared<LocalList>();
  Names names =
      algorithm::RequirementResourceMapper::getInstance().peekResourcesNeededByRequirements(
          CopyOf(requirements));
  return getEffectFetcher()->collectLocalModelInfo(names);
}

// Runs work as a task and then calls one of the two callbacks on the main thread. Without a task
// manager neither the work nor a callback runs, so the listener hears nothing.
void AlgorithmRepository::commit(std::function<void()> work,
                                 std::function<void()> onSuccess,
                                 std::function<void(std::exception_ptr)> onFail) const {
  const std::shared_ptr<task::TaskManager>& manager = config_->get_taskManager();
  if (!manager)
    return;
  // Shared by both handlers, which outlive this call, and atomic because they may run on different
  // threads. Once the error handler has set it, the other handler no longer reports success.
  auto failed = std::make_shared<std::atomic<bool>>(false);
  manager->commitWithHandlers(
      std::make_shared<RepositoryTask>(std::move(work)),
      [failed, onFail](std::exception_ptr error) {
        failed->store(true);
        // The exception pointer is captured by value, which keeps the exception alive until the
        // main thread gets to it.
        task::BaseTask::runOnMainThread([onFail, error] { onFail(error); });
      },
      [failed, onSuccess] {
        if (!failed->load())
          task::BaseTask::runOnMainThread(onSuccess);
      });
}

// On success the listener receives the copied requirements, not the models found for them; on
// failure it receives null and the wrapped exception. The lambdas hold the fetcher and the copy
// themselves, so they do not depend on this repository staying alive.
void AlgorithmRepository::fetchResourcesNeededByRequirements(const Names& requirements,
                                                             Listener<Names> listener) {
  auto fetcher = getEffectFetcher();
  Names asked = CopyOf(requirements);
  commit([fetcher, asked] { fetcher->fetchModels(asked, nullptr); },
         [listener, asked] {
           if (listener)
             listener->onSuccess(asked);
         },
         [listener](std::exception_ptr error) {
           if (listener)
             listener->onFail(nullptr, std::make_shared<model::ExceptionResult>(error));
         });
}

// Success delivers the finder's effect handle, read on the main thread after the fetch has ended;
// failure delivers 0. The requirements are copied, but the model names map is shared with the
// caller while the task runs.
void AlgorithmRepository::fetchResourcesByRequirementsAndModelNames(
    const Names& requirements,
    std::shared_ptr<ModelNames> modelNames,
    Listener<int64_t> listener) {
  auto fetcher = getEffectFetcher();
  auto finder = getResourceFinder();
  Names asked = CopyOf(requirements);
  commit([fetcher, asked, modelNames] { fetcher->fetchModels(asked, modelNames); },
         [listener, finder] {
           if (listener)
             listener->onSuccess(finder->getEffectHandle());
         },
         [listener](std::exception_ptr error) {
           if (listener)
             listener->onFail(0, std::make_shared<model::ExceptionResult>(error));
         });
}

// Takes model names directly, so the peeker is not involved here. The task is built on the
// caller's thread and run inside the committed one; the listener gets the caller's own list back
// on success and on failure alike.
void AlgorithmRepository::fetchResourcesWithModelNames(int32_t businessId,
                                                       const Names& modelNames,
                                                       Listener<Names> listener) {
  auto modelTask = std::make_shared<task::algorithm::FetchModelTask>(
      config_, arbiter_, builtInResources_, modelCache_, modelNames, businessId, std::nullopt);
  commit([modelTask] { modelTask->run(); },
         [listener, modelNames] {
           if (listener)
             listener->onSuccess(modelNames);
         },
         [listener, modelNames](std::exception_ptr error) {
           if (listener)
             listener->onFail(modelNames, std::make_shared<model::ExceptionResult>(error));
         });
}

// Answers directly on the calling thread, with no task or listener, and makes the finder if this
// is its first use.
std::optional<std::string> AlgorithmRepository::findResourceUri(
    int32_t businessId,
    const std::optional<std::string>& directory,
    const std::string& name) {
  return getResourceFinder()->realFindResourceUri(businessId, directory, name);
}

}  // namespace lookhub::repository
