/*
 * Connects the pieces of model resolution and holds the installed finder for the process.
 * Initialization builds the built-in folder and the store first, hands the same two objects to the
 * finder and to the effect fetcher, and installs the peeker between them. The peeker adapter
 * translates between the C arrays of the host and the string lists of the requirement mapper.
 */
#include "lookkit/task/algorithm/algorithm_resource_manager.h"

#include <vector>

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/task/algorithm/algorithm_effect_fetcher.h"
#include "lookkit/task/algorithm/model_cache_registration.h"
#include "lookkit/task/model_config_arbiter.h"

namespace lookhub::algorithm {

using tessel::foundation::logger::Logger;

tessel::foundation::concurrent::SharedReference<std::shared_ptr<AlgorithmModelResourceFinder>>&
algorithmResourceFinder() {
  // Allocated once and never deleted, so the holder stays valid for threads that still ask for the
  // finder while the process shuts down.
  static auto* holder = new tessel::foundation::concurrent::SharedReference<
      std::shared_ptr<AlgorithmModelResourceFinder>>();
  return *holder;
}

AlgorithmResourceManager& AlgorithmResourceManager::getInstance() {
  static auto* instance = new AlgorithmResourceManager();
  return *instance;
}

void AlgorithmResourceManager::initialize(std::shared_ptr<EffectConfig> config,
                                          void* peeker,
                                          const std::optional<std::string>& assetRoot,
                                          void* releaser) {
  std::shared_ptr<task::ModelConfigArbiter> arbiter = task::ModelConfigArbiter::getInstance(config);
  arbiter->requireDecidedConfigNonBlocking(0);
  auto builtIn = assetRoot
                     ? std::make_shared<BuiltInResourceManager>(
                           config->get_appContext(), config->get_exclusionPattern(), *assetRoot)
                     : std::make_shared<BuiltInResourceManager>(config->get_appContext(),
                                                                config->get_exclusionPattern());
  // Finder and fetcher must share this store: a model the fetcher downloads into it is then found
  // by the next lookup.
  std::shared_ptr<cache::AlgorithmModelCache> store = registeredModelCache(*config, builtIn);
  algorithmResourceFinder().set(std::make_shared<AlgorithmModelResourceFinder>(
      store, builtIn, config->get_modelDownloadEventListener()));
  setEffectRequirementsPeeker(peeker, releaser);
  config->setEffectFetcher(
      std::make_shared<AlgorithmEffectFetcher>(config, arbiter, builtIn, store));
}

void AlgorithmResourceManager::setEffectRequirementsPeeker(void* peeker, void* releaser) {
  // Without a peeker function there is nothing to adapt: the mapper answers none.
  RequirementResourceMapper::getInstance().set_nativePeeker(
      peeker ? adaptPeeker(reinterpret_cast<RequirementsPeekerFunction>(peeker),
                           reinterpret_cast<PeekResultReleaserFunction>(releaser))
             : RequirementResourceMapper::Peeker());
}

bool AlgorithmResourceManager::hasInitialized() const {
  // Both parts are needed, so after a null peeker has been installed this is false even though a
  // finder exists.
  return algorithmResourceFinder().get() != nullptr &&
         static_cast<bool>(RequirementResourceMapper::getInstance().get_nativePeeker());
}

RequirementResourceMapper::Peeker AlgorithmResourceManager::adaptPeeker(
    RequirementsPeekerFunction peeker,
    PeekResultReleaserFunction releaser) {
  using Names = RequirementResourceMapper::Names;
  // The adapter captures the two plain function pointers, so the host's functions must stay loaded
  // for as long as the mapper keeps it.
  return [peeker, releaser](const Names& requirements) -> Names {
    if (!requirements)
      return nullptr;
    std::vector<const char*> texts;
    texts.reserve(requirements->size());
    // The pointers borrow the text of the requirement strings, which outlive the call below; the
    // host must copy what it wants to keep.
    for (const std::string& requirement : *requirements)
      texts.push_back(requirement.c_str());
    // Starting from null and 0 means that a peeker that stores nothing gives an empty list and no
    // releaser call.
    char** names = nullptr;
    int32_t count = 0;
    peeker(texts.data(), static_cast<int32_t>(texts.size()), &names, &count);
    auto result = std::make_shared<std::vector<std::string>>();
    if (names) {
      // Each text is copied before the releaser frees the array. With a count of 2 and the entries
      // "a" and null the result is "a" and "".
      for (int32_t i = 0; i < count; ++i)
        result->push_back(names[i] ? names[i] : "");
      if (releaser)
        releaser(names, count);
    }
    Logger::d(TAG, "peek requirements: " + core::stringListText(requirements) + " to " +
                       core::stringListText(result));
    return result;
  };
}

}  // namespace lookhub::algorithm
