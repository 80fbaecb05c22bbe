// AlgorithmModelCache: the store of downloaded algorithm models, a key-value cache without a
// practical size limit on the configuration's algorithm folder. Each model is one entry
// whose key is the converted full model name (name_v<version>_size<type>_md5<md5>_model);
// one version per model name is kept, and every model written must match its MD5.
//
// A new version replaces the older ones only once it is committed, so a failed download
// leaves the stored version in use. A zipped model must unpack to exactly one file; its
// temporary paths (<key>.tmp, <key>_unzip) stay inside the folder and are deleted after.
//
// Threads: any thread; key scans work on a copy of the key set. A second writer of one key
// gets CurrentEditingException.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/model/fetch_model_type.h"
#include "lookkit/model/local_model_info.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/disk_lru_cache_impl.h"

namespace lookhub::cache {

class AlgorithmModelCache : public DiskLruCacheImpl {
 public:
  using ModelMap = std::map<std::string, std::shared_ptr<model::LocalModelInfo>>;

  AlgorithmModelCache(std::string directory,
                      int32_t version,
                      std::shared_ptr<algorithm::BuiltInResourceManager> builtInResourceManager);

  // The journal version for an SDK version: its 31-multiplier hash, 0 without one. A store
  // opened under another version starts empty.
  static int32_t versionOf(const std::optional<std::string>& sdkVersion);

  // The stored model whose name part equals the converted name; none when there is none.
  std::shared_ptr<model::LocalModelInfo> getLocalModelInfoByName(const std::string& name);
  // Every stored model by name part (builtIn false); whatever was collected when a failure
  // stops the scan.
  ModelMap getLocalModelInfoList();
  // Stores a downloaded model and returns its file's path; "" when a zipped model does not
  // unpack to exactly one file. Other failures (CurrentEditingException, MD5Exception, I/O)
  // are thrown, the older version kept.
  std::optional<std::string> writeModel(model::algorithm::FetchModelType::Entry type,
                                        model::algorithm::ModelInfo& info,
                                        tessel::foundation::io::file::FileInputStream& stream);

  const std::shared_ptr<algorithm::BuiltInResourceManager>& get_builtInResourceManager() const {
    return builtInResourceManager_;
  }

 private:
  // The one stored file of a zipped model, committed under `key`; "" without exactly one.
  std::string writeZippedModel(const std::string& key,
                               const std::optional<std::string>& expected,
                               tessel::foundation::io::file::FileInputStream& stream);
  // Removes every key of the same model name part but `keep`.
  void removeOtherVersions(const std::string& name, const std::string& keep);

  const std::shared_ptr<algorithm::BuiltInResourceManager> builtInResourceManager_;
};

}  // namespace lookhub::cache
