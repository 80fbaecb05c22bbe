// The model memory cache and its record. The cache answers only on the Android platform
// type; on this one it stays inert: nothing is built or written and no model is ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/model/loaded_model_list.h"
#include "lookkit/model/local_model_info.h"

namespace lookhub::cache {
class AlgorithmModelCache;
}

namespace lookhub::algorithm {

// A local model file beside the server's record of the same model.
class ModelInfoCache : public core::Object {
 public:
  ModelInfoCache(std::shared_ptr<model::LocalModelInfo> localModelInfo,
                 std::shared_ptr<model::algorithm::ModelInfo> serverModelInfo)
      : localModelInfo_(std::move(localModelInfo)), serverModelInfo_(std::move(serverModelInfo)) {}

  const std::shared_ptr<model::LocalModelInfo>& get_localModelInfo() const {
    return localModelInfo_;
  }
  void set_localModelInfo(std::shared_ptr<model::LocalModelInfo> value) {
    localModelInfo_ = std::move(value);
  }
  const std::shared_ptr<model::algorithm::ModelInfo>& get_serverModelInfo() const {
    return serverModelInfo_;
  }
  void set_serverModelInfo(std::shared_ptr<model::algorithm::ModelInfo> value) {
    serverModelInfo_ = std::move(value);
  }
  const std::shared_ptr<model::LocalModelInfo>& component1() const { return localModelInfo_; }
  const std::shared_ptr<model::algorithm::ModelInfo>& component2() const {
    return serverModelInfo_;
  }
  std::shared_ptr<ModelInfoCache> copy(std::shared_ptr<model::LocalModelInfo> local,
                                       std::shared_ptr<model::algorithm::ModelInfo> server) const {
    return std::make_shared<ModelInfoCache>(std::move(local), std::move(server));
  }
  // Both records compare by identity.
  bool equals(const core::Object* other) const;
  int32_t hashCode() const;
  std::string toString() const;

 private:
  std::shared_ptr<model::LocalModelInfo> localModelInfo_;
  std::shared_ptr<model::algorithm::ModelInfo> serverModelInfo_;
};

class AlgorithmModelInfoMemoryCache {
 public:
  static constexpr const char* TAG = "AlgorithmModelInfoMemoryCache";
  static AlgorithmModelInfoMemoryCache& getInstance();

  void buildCache(const std::shared_ptr<model::LoadedModelList>& list,
                  const std::shared_ptr<cache::AlgorithmModelCache>& cache);
  bool hasBuiltCache() const { return built_.load(); }
  // How many builds were started, for diagnostics (each returns at once on this platform type).
  int64_t buildCalls() const { return buildCalls_.load(); }
  bool isModelReady(const std::optional<std::string>& name) const;
  void writeModelInfo(const std::shared_ptr<model::algorithm::ModelInfo>& info);

 private:
  AlgorithmModelInfoMemoryCache() = default;
  std::atomic<bool> built_{false};
  std::atomic<int64_t> buildCalls_{0};
};

}  // namespace lookhub::algorithm
