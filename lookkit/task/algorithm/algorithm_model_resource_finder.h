// AlgorithmModelResourceFinder: the finder AlgorithmResourceManager installs for the host's
// effect engine. Built-in models are files directly under the asset root ("file://" + the
// joined path); every lookup answers a text: the model's URI, "asset://md5_error" for a
// stored model whose MD5 no longer matches the server's, or "asset://not_found". It also
// keeps the handle of the engine that last asked (resource_finder), cleared on release.
//
// Threads: any; the handle sits in a shared holder.
#pragma once

#include <memory>

#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/task/algorithm/algorithm_resource_finder.h"

namespace lookhub::algorithm {

class AlgorithmModelResourceFinder : public AlgorithmResourceFinder {
 public:
  using EffectHandle = tessel::foundation::concurrent::SharedReference<void*>;
  static constexpr const char* TAG = "AlgorithmModelResourceFinder";

  AlgorithmModelResourceFinder(
      std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
      std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
      std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener);

  const std::shared_ptr<EffectHandle>& get_effectHandle() const { return effectHandle_; }

  // The model's URI, "asset://md5_error" or "asset://not_found"; never none.
  Text findResourceUri(const std::string& name) override;
  // "file://" + the name joined to the asset root.
  std::string getBuiltInResourceUrl(const std::string& name) override;
  // The engine handle last stored, as a number; 0 when there is none.
  int64_t getEffectHandle() override;
  // The name itself exists under the asset root.
  bool isExactBuiltInResource(const std::string& name) override;
  // Forgets the engine handle.
  void release() { effectHandle_->set(nullptr); }

 private:
  const std::shared_ptr<EffectHandle> effectHandle_ = std::make_shared<EffectHandle>(nullptr);
};

}  // namespace lookhub::algorithm
