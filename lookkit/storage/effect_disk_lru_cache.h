// EffectDiskLruCache: the store of downloaded effects, a key-value cache of at most 800 MiB
// on the configuration's effect folder. It holds each effect's archive (key: the converted
// id + ".zip", e.g. 12345_zip), the effect unpacked into a folder directly inside the effect
// folder (an entry whose length is the size of everything below it, deleted with all its
// content when evicted or removed), the text values of the tasks, and the id map
// (effectid_map/, effect id -> effect_id), which the eviction rule reads.
//
// Every file it writes or deletes lies inside the effect folder: an unpack or removal whose
// target is not directly inside it, or is one of the store's own files, does nothing.
//
// Threads: any thread. Writes of one archive exclude each other through the journal cache's
// editor (a second writer gets CurrentEditingException); two unpackings of one target folder
// are serialised. The id map, region and draft list the eviction rule reads are process-wide
// and belong to the most recently built store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/effect_config.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/allow_list_rule.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/settings.h"

namespace lookhub::cache {

class EffectDiskLruCache : public DiskLruCacheImpl {
 public:
  static constexpr int64_t MAX_CACHE_SIZE = 838860800;
  static constexpr const char* TAG = "EffectDiskLruCache";
  static constexpr const char* ID_MAP_NAME = "effectid_map";

  template <typename T>
  using Shared = tessel::foundation::concurrent::SharedReference<T>;

  explicit EffectDiskLruCache(std::shared_ptr<EffectConfig> config);
  // The same store with another size limit (tests).
  EffectDiskLruCache(std::shared_ptr<EffectConfig> config, int64_t maxSize);

  // Empties the folder and the id map; a fresh journal and an empty map remain.
  void clear() override;
  // Removes the effect's archive and its unpacked folder. Never throws.
  void removeEffect(const model::Effect& effect);
  // Stores the archive when the bytes' MD5 equals expectedMd5 (lower-case hex) and records the
  // effect in the id map; returns the archive's path. Failures are thrown (the entry of a
  // failed write is removed, unless another writer holds it).
  std::optional<std::string> writeEffectZip(const model::Effect& effect,
                                            tessel::foundation::io::file::FileInputStream& stream,
                                            const std::optional<std::string>& expectedMd5,
                                            int64_t totalLength,
                                            const util::FileUtils::Progress& progress);
  // Unpacks the archive into the effect's unzipPath (through "<unzipPath>_tmp", replacing an
  // older folder), registers the folder, removes the archive and records the effect in the
  // id map; true on success. False without touching anything when the target is not
  // directly inside the effect folder or names what the folder holds beside the effects.
  bool unzipEffect(const std::string& zipPath, const model::Effect& effect);

  const std::shared_ptr<EffectConfig>& get_config() const { return config_; }
  const std::shared_ptr<bridge::jsonconverter::IJsonConverter>& get_jsonConverter() const {
    return jsonConverter_;
  }

  // The process-wide values the eviction rule reads, replaced by every construction.
  static Shared<std::shared_ptr<settings::Setttings>>& idMapSettings();
  static Shared<std::optional<std::string>>& region();
  static Shared<std::shared_ptr<std::vector<std::string>>>& draftList();
  static const std::shared_ptr<AllowListRule>& allowListRule();

 private:
  // The name of the id map store for the configuration's effect folder.
  std::string idMapName() const;
  // The target's name when the folder may be unpacked into or removed: directly inside the
  // effect folder and none of the store's own files, nor the update check's settings or the
  // resource folder kept beside the effects.
  std::optional<std::string> confinedTarget(const std::string& target) const;
  void registerFolder(const std::string& name);

  const std::shared_ptr<EffectConfig> config_;
  const std::shared_ptr<bridge::jsonconverter::IJsonConverter> jsonConverter_;
};

}  // namespace lookhub::cache
