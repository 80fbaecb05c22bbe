// LoadedModelList: the decided set of server models: for every requirement, the models that
// serve it (ModelInfoState, in the order added), and an index of those models by name. Built
// once by ServerConfig::getLoadedModelList and then read by the model tasks from any thread;
// the index is a shared map, but a rebuild (empty, then refill) is not atomic as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/utils/multimap.h"
#include "lookkit/model/model_info.h"
#include "lookkit/runtime/object.h"

namespace lookhub::model {

class LoadedModelList : public core::Object {
 public:
  // One server model and whether it is loaded.
  class ModelInfoState : public core::Object {
   public:
    explicit ModelInfoState(std::shared_ptr<algorithm::ModelInfo> modelInfo)
        : modelInfo_(std::move(modelInfo)) {}

    const std::shared_ptr<algorithm::ModelInfo>& get_modelInfo() const { return modelInfo_; }
    bool get_isLoaded() const { return isLoaded_; }
    void set_isLoaded(bool loaded) { isLoaded_ = loaded; }
    std::string get_name() const { return modelInfo_->get_name(); }
    const std::string& get_version() const { return modelInfo_->get_version(); }
    const std::shared_ptr<algorithm::ExtendedUrlModel>& get_url() const {
      return modelInfo_->get_file_url();
    }
    // The model's size class (its `type`), not its byte count.
    std::optional<int32_t> get_size() const { return modelInfo_->get_type(); }

    // The same state, or a state of the very same model record; false for anything else.
    bool equals(const core::Object* other) const;
    int32_t hashCode() const;

   private:
    std::shared_ptr<algorithm::ModelInfo> modelInfo_;
    bool isLoaded_ = false;
  };

  using StateMap =
      tessel::foundation::utils::Multimap<std::string, std::shared_ptr<ModelInfoState>>;
  using ModelIndex =
      tessel::foundation::collections::SharedMutableMap<std::string,
                                                        std::shared_ptr<algorithm::ModelInfo>>;

  LoadedModelList() = default;

  const StateMap& get_requirementModelInfoStateMap() const { return requirementModelInfoStateMap_; }
  // Stores the map and rebuilds the name index from it.
  void set_requirementModelInfoStateMap(StateMap map);
  const ModelIndex& get_mLoadedModelInfos() const { return mLoadedModelInfos_; }
  // Replaces the index as it is, without a rebuild.
  void set_mLoadedModelInfos(ModelIndex index) { mLoadedModelInfos_ = std::move(index); }

  // The URL of the first state, in map order, whose model has this name (the URL may be
  // absent); throws IllegalArgumentException when none has.
  std::shared_ptr<algorithm::ExtendedUrlModel> getDownloadUrl(const std::string& modelName) const;
  // The index itself, filled from the map first when it is empty.
  ModelIndex getModelInfoList();

 private:
  void fillIndex();

  StateMap requirementModelInfoStateMap_;
  ModelIndex mLoadedModelInfos_;
};

}  // namespace lookhub::model
