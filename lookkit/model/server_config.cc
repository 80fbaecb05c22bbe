/*
 * Builds the requirement-to-state table in one pass, but only after the version check has gone
 * through. A failed check throws before anything is cached, so the next call checks again.
 */
#include "lookkit/model/server_config.h"

#include <unordered_map>

#include "lookkit/foundation/errors.h"

namespace lookhub::model {

void ServerConfig::checkContent() const {
  std::unordered_map<std::string, std::string> versions;
  for (const auto& info : data_.values()) {
    const std::string name = info->get_name();
    // Keeps the first version seen for a name; repeats with that same version pass, since one
    // model may serve several requirements.
    auto [it, first] = versions.emplace(name, info->get_version());
    if (!first && it->second != info->get_version()) {
      throw tessel::foundation::Exception(
          "model " + name +
          " has different versions in ServerTable,Please modify the file to the correct format ");
    }
  }
}

std::shared_ptr<LoadedModelList> ServerConfig::getLoadedModelList() {
  if (loaded_)
    return loaded_;
  checkContent();
  auto list = std::make_shared<LoadedModelList>();
  LoadedModelList::StateMap states;
  for (const auto& [requirement, models] : data_.entries()) {
    for (const auto& info : models)
      states.put(requirement, std::make_shared<LoadedModelList::ModelInfoState>(info));
  }
  list->set_requirementModelInfoStateMap(std::move(states));
  loaded_ = list;
  return loaded_;
}

}  // namespace lookhub::model
