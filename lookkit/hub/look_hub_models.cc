// LookHub's model operations: effect readiness and the model downloads, all through the
// process-wide algorithm repository.
#include "lookkit/hub/look_hub.h"
#include "lookkit/repository/algorithm_repository.h"

namespace lookhub {

// Runs its setup once per hub, on first use. The repository is shared by the process, so
// effectConfig_ counts only if nobody has initialized it yet; otherwise this hub takes the
// existing instance. If the setup throws, std::call_once leaves the flag unset and the next call
// tries again.
std::shared_ptr<repository::AlgorithmRepository> LookHub::get_algorithmRepository() {
  std::call_once(algorithmRepositoryOnce_, [this] {
    if (!repository::AlgorithmRepository::isInitialized())
      repository::AlgorithmRepository::initialize(effectConfig_);
    algorithmRepository_ = repository::AlgorithmRepository::getInstance();
  });
  return algorithmRepository_;
}

bool LookHub::isEffectReady(const std::shared_ptr<model::Effect>& effect) {
  // The order matters: for an effect that is not downloaded, && stops here and the algorithm
  // repository is neither created nor asked.
  return isEffectDownloaded(effect) && get_algorithmRepository()->areRequirementsReady(effect);
}

void LookHub::fetchResourcesByRequirementsAndModelNames(
    std::shared_ptr<std::vector<std::string>> requirements,
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> modelNames,
    Listener<int64_t> listener) {
  get_algorithmRepository()->fetchResourcesByRequirementsAndModelNames(
      requirements, std::move(modelNames), std::move(listener));
}

void LookHub::fetchResourcesNeededByRequirements(
    std::shared_ptr<std::vector<std::string>> requirements,
    Listener<std::shared_ptr<std::vector<std::string>>> listener) {
  get_algorithmRepository()->fetchResourcesNeededByRequirements(requirements, std::move(listener));
}

}  // namespace lookhub
