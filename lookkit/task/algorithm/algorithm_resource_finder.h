// AlgorithmResourceFinder: where the model of a given name lies, for the host's effect
// engine: a stored model of the name's bare form ("file://" + its path), else a built-in
// one, else nothing; and whether a stored model's MD5 still matches the server's record. A
// name that is not a relative path (an absolute path, a ".." component) names no model.
// AlgorithmModelResourceFinder is the finder the hosts get; this class is its base.
//
// Threads: any; the disk store, the built-in folder and the server lists are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/runtime/object.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/task/model_download_event_listener.h"

namespace lookhub::algorithm {

class AlgorithmResourceFinder : public core::Object {
 public:
  using Text = std::optional<std::string>;

  static constexpr const char* MD5_ERROR = "asset://md5_error";
  static constexpr const char* NOT_FOUND = "asset://not_found";
  static constexpr const char* RESOURCE_MANAGER_NOT_INITIALIZED = "asset://not_initialized";
  static constexpr const char* TAG = "AlgorithmResourceFinder";

  AlgorithmResourceFinder(
      std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache,
      std::shared_ptr<BuiltInResourceManager> builtInResourceManager,
      std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener);

  // Tells the model listener, if any, that the model cannot be used.
  virtual void onModelNotFound(const std::string& name, const std::string& message);
  // Base: "model/" + name exists in the built-in folder.
  virtual bool isExactBuiltInResource(const std::string& name);
  virtual void onModelFound(const std::string&) {}
  virtual int64_t getEffectHandle() { return 0; }
  // Base: "asset://model/" + name.
  virtual std::string getBuiltInResourceUrl(const std::string& name);
  // The stored model ("file://" + path), else the built-in one, else none. Errors of the
  // disk store reach the caller.
  virtual Text findResourceUri(const std::string& name);

  // The lookup with the MD5 check for a business's model list; the folder is not used.
  std::string realFindResourceUri(int32_t businessId, const Text& folder, const std::string& name);
  // True when a stored (not built-in) model's file MD5 differs from the server's; raises
  // onModelNotFound then. False when the server's record is not known yet.
  bool checkModelMd5(const std::string& name, int32_t businessId);
  // Resolves to something other than the two fixed answers.
  bool isResourceAvailable(const std::string& name);
  Text readAssetFileAsString(const std::string& path);

  virtual ~AlgorithmResourceFinder() = default;

 protected:
  // The lookup with the MD5 check, logged under |tag|: the dynamic findResourceUri (or this
  // class's own lookup), then "asset://md5_error" when the MD5 check fails (its own error is
  // logged and does not stop the lookup), the URI found (onModelFound first when
  // |tellFound|), else "asset://not_found".
  std::string lookUpChecked(const std::string& tag,
                            const std::string& name,
                            int32_t businessId,
                            bool dynamicLookup,
                            bool tellFound);

  const std::shared_ptr<cache::AlgorithmModelCache> algorithmModelCache_;
  const std::shared_ptr<BuiltInResourceManager> builtInResourceManager_;
  const std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener_;
};

}  // namespace lookhub::algorithm
