/*
 * An effect passes through two entries of this store. writeEffectZip stores the archive under a
 * key made from the effect's id; unzipEffect then unpacks it into a sibling folder, enters that
 * folder in the journal cache and removes the archive. removeEffect deletes both forms. Before
 * touching a target folder, unzipEffect and removeEffect pass it through confinedTarget and take a
 * FolderUnpackLock on it. The id map is reached through a process-wide reference, which
 * construction and clear replace.
 */
#include "lookkit/storage/effect_disk_lru_cache.h"

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/storage/effect_unpacker.h"
#include "lookkit/storage/folder_unpack_lock.h"
#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::cache {

using disklrucache::DiskLruCache;
using tessel::foundation::Exception;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;
using util::FileUtils;
using util::FolderPaths;

namespace {

FileManager& Files() {
  return FileManager::getInstance();
}

// The key before conversion: id 12345 gives 12345.zip, which writeEffectZip converts to 12345_zip
// to build the path it returns.
std::string ArchiveKey(const model::Effect& effect) {
  return effect.get_id() + common::EffectConstants::ZIP_SUFFIX;
}

}  // namespace

// Allocated on first use and never deleted, like the three values below, so a thread still running
// at process exit can read it.
EffectDiskLruCache::Shared<std::shared_ptr<settings::Setttings>>&
EffectDiskLruCache::idMapSettings() {
  static auto* value = new Shared<std::shared_ptr<settings::Setttings>>(nullptr);
  return *value;
}

EffectDiskLruCache::Shared<std::optional<std::string>>& EffectDiskLruCache::region() {
  static auto* value = new Shared<std::optional<std::string>>(std::nullopt);
  return *value;
}

EffectDiskLruCache::Shared<std::shared_ptr<std::vector<std::string>>>&
EffectDiskLruCache::draftList() {
  static auto* value = new Shared<std::shared_ptr<std::vector<std::string>>>(nullptr);
  return *value;
}

const std::shared_ptr<AllowListRule>& EffectDiskLruCache::allowListRule() {
  static auto* rule = new std::shared_ptr<AllowListRule>(std::make_shared<AllowListRule>());
  return *rule;
}

EffectDiskLruCache::EffectDiskLruCache(std::shared_ptr<EffectConfig> config)
    : EffectDiskLruCache(std::move(config), MAX_CACHE_SIZE) {}

// The config must not be null. The base class is initialised before the members, so it reads the
// effect folder before config is moved from. After the move only config_ is usable, which is why
// jsonConverter_ reads from it; this relies on config_ being declared first in the class.
EffectDiskLruCache::EffectDiskLruCache(std::shared_ptr<EffectConfig> config, int64_t maxSize)
    : DiskLruCacheImpl(FolderPaths::normalise(config->get_effectDir()),
                       0,
                       1,
                       maxSize,
                       allowListRule()),
      config_(std::move(config)),
      jsonConverter_(config_->get_jsonConverter()) {
  idMapSettings().set(settings::SettingsFactory::getInstance().createSettings(
      idMapName(), config_->get_appContext().get()));
  region().set(config_->get_region());
  draftList().set(config_->get_draftList());
}

// The empty folder is handled apart because joining would give "/effectid_map", a path at the file
// system's root. With the folder /data/fx the name is /data/fx/effectid_map.
std::string EffectDiskLruCache::idMapName() const {
  if (get_directory().empty())
    return ID_MAP_NAME;
  return get_directory() + "/" + ID_MAP_NAME;
}

// With the folder /data/fx, the target /data/fx/123 gives "123", while /data/fx/effectid_map and
// /data/other/123 give none. Callers use the returned name as the folder's cache key, and none as
// the signal to leave the target alone.
std::optional<std::string> EffectDiskLruCache::confinedTarget(const std::string& target) const {
  std::optional<std::string> name = FolderPaths::childName(target, get_directory());
  if (!name)
    return std::nullopt;
  // The folder's own files and the stores kept beside the effects are never an effect's.
  for (const char* own :
       {DiskLruCache::JOURNAL_FILE, DiskLruCache::JOURNAL_FILE_TEMP,
        DiskLruCache::JOURNAL_FILE_BACKUP, ID_MAP_NAME,
        common::EffectConstants::UPDATE_SETTINGS_NAME, common::EffectConstants::RESOURCE_FOLDER}) {
    if (*name == own)
      return std::nullopt;
  }
  return name;
}

std::optional<std::string> EffectDiskLruCache::writeEffectZip(
    const model::Effect& effect,
    FileInputStream& stream,
    const std::optional<std::string>& expectedMd5,
    int64_t totalLength,
    const FileUtils::Progress& progress) {
  const std::string key = DiskLruCache::toDiskLruCacheKey(ArchiveKey(effect));
  const std::string who =
      "effect " + effect.get_effect_id() + ", name: " + effect.get_name() + ", key: " + key;
  Logger::d(TAG, who + " write in disklrucache");
  try {
    writeInputStreamToDisk(key, stream, expectedMd5, totalLength, progress);
    // Reached only when the write did not throw, so a failed download leaves no new record in the
    // id map.
    if (std::shared_ptr<settings::Setttings> map = idMapSettings().get())
      map->putString(effect.get_id(), effect.get_effect_id());
    Logger::d(TAG, who + " end in disklrucache, result: true");
    return get_directory() + "/" + key;
  } catch (const Exception& error) {
    Logger::e(TAG,
              "fetch effect: " + effect.get_effect_id() + ", name: " + effect.get_name() +
                  " key: " + key + " write to disk failed!",
              &error);
    // A CurrentEditingException means another writer holds this entry, and removing it would
    // disturb that writer's work. After other failures the entry is dropped so that no partial
    // archive stays behind. The rethrow keeps the exception's own type for the caller.
    if (!dynamic_cast<const exception::CurrentEditingException*>(&error))
      remove(key);
    throw;
  }
}

// The folder arrives by a rename and not through an editor, so the journal cache has to be told of
// it. The callback measures the folder, and that size is what counts towards the store's limit.
void EffectDiskLruCache::registerFolder(const std::string& name) {
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return;
  cache->adoptCleanValue(DiskLruCache::toDiskLruCacheKey(name),
                         [](const std::string& path) { return FileUtils::getFileSize(path); });
}

bool EffectDiskLruCache::unzipEffect(const std::string& zipPath, const model::Effect& effect) {
  const std::string& target = effect.get_unzipPath();
  if (target.empty())
    return false;
  // The target /data/fx/123 is unpacked through /data/fx/123_tmp, so both names lie in the same
  // parent folder.
  const std::optional<std::string> tmp = FileUtils::addPathSuffix(target, "_tmp");
  if (!tmp)
    return false;
  const std::optional<std::string> name = confinedTarget(target);
  if (!name) {
    Logger::e(TAG, "fetch effect: " + effect.get_effect_id() + ", name: " + effect.get_name() +
                       " unzip refused: " + target + " is not inside " + get_directory());
    return false;
  }
  // Declared outside the try, so the lock is still held while the catch block deletes the
  // temporary folder and the target.
  FolderUnpackLock unpacking(target);
  try {
    const bool ok = EffectUnpacker::unpackReplacing(*config_, zipPath, *tmp, target);
    registerFolder(*name);
    remove(ArchiveKey(effect));
    if (std::shared_ptr<settings::Setttings> map = idMapSettings().get())
      map->putString(effect.get_id(), effect.get_effect_id());
    EffectUnpacker::report(*config_, ok, effect, ok ? "" : "unzip failed!");
    return ok;
  } catch (const Exception& error) {
    Logger::e(TAG,
              "fetch effect: " + effect.get_effect_id() + ", name: " + effect.get_name() +
                  " unzip failed!",
              &error);
    // The exception may come before or after the folder was registered, so both cases are covered:
    // removing the entry handles a registered folder, and deleting the target directly handles one
    // the cache does not know.
    Files().remove(*tmp);
    DiskLruCacheImpl::remove(*name);
    Files().remove(target);
    EffectUnpacker::report(*config_, false, effect, error.what());
    throw;
  }
}

void EffectDiskLruCache::removeEffect(const model::Effect& effect) {
  try {
    // Done before the target is looked at, so an effect with an empty or refused unzipPath still
    // loses its archive.
    remove(ArchiveKey(effect));
    const std::string& target = effect.get_unzipPath();
    if (target.empty())
      return;
    const std::optional<std::string> name = confinedTarget(target);
    if (!name)
      return;
    // Waits for an unpacking of the same folder to end, so the folder is not deleted while it is
    // being filled.
    FolderUnpackLock unpacking(target);
    remove(*name);
    Files().remove(target);
  } catch (const Exception& error) {
    Logger::e(TAG, std::string("remove effect failed! ") + error.what());
  }
}

void EffectDiskLruCache::clear() {
  DiskLruCacheImpl::clear();
  // The old map object is emptied first, for whoever still holds it. A new one is then opened,
  // because the map's name lies inside the folder that was just cleared.
  if (std::shared_ptr<settings::Setttings> map = idMapSettings().get())
    map->clear();
  idMapSettings().set(settings::SettingsFactory::getInstance().createSettings(
      idMapName(), config_->get_appContext().get()));
}

}  // namespace lookhub::cache
