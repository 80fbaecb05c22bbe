/*
 * Keeps a name index beside the map of requirements to model states. Storing a new map rebuilds
 * the index, and asking for an empty index fills it. URL lookup bypasses the index and scans the
 * states.
 */
#include "lookkit/model/loaded_model_list.h"

#include "lookkit/foundation/errors.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {

// Compares model records by address, not content, and ignores the loaded flag; hashCode uses the
// same address, so equal states hash alike.
bool LoadedModelList::ModelInfoState::equals(const core::Object* other) const {
  if (other == this)
    return true;
  const auto* that = dynamic_cast<const ModelInfoState*>(other);
  return that && that->modelInfo_ == modelInfo_;
}

int32_t LoadedModelList::ModelInfoState::hashCode() const {
  return core::identityHash(modelInfo_.get());
}

void LoadedModelList::set_requirementModelInfoStateMap(StateMap map) {
  requirementModelInfoStateMap_ = std::move(map);
  // Without this, names found only in the previous map would stay in the index.
  mLoadedModelInfos_.clear();
  fillIndex();
}

void LoadedModelList::fillIndex() {
  for (const auto& state : requirementModelInfoStateMap_.values())
    mLoadedModelInfos_.put(state->get_name(), state->get_modelInfo());
}

std::shared_ptr<algorithm::ExtendedUrlModel> LoadedModelList::getDownloadUrl(
    const std::string& modelName) const {
  for (const auto& state : requirementModelInfoStateMap_.values()) {
    if (state->get_name() == modelName)
      return state->get_url();
  }
  throw tessel::foundation::IllegalArgumentException("modelName " + modelName + " doesn't exist");
}

LoadedModelList::ModelIndex LoadedModelList::getModelInfoList() {
  if (mLoadedModelInfos_.isEmpty())
    fillIndex();
  return mLoadedModelInfos_;
}

}  // namespace lookhub::model
