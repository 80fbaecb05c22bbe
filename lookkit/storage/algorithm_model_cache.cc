/*
 * Keeps downloaded models as one-file entries of the inherited disk cache and finds them again by
 * the name part of their keys. A write derives the key from the model's full name and hands the
 * stream, or the single file unpacked from a ZIP, to the inherited writer together with the
 * expected MD5. Once that yields a path, the model's other keys are removed; this order is what
 * keeps an older version usable when a write fails. Lookups scan the key list, since a caller
 * knows the model's name but not its full key.
 */
#include "lookkit/storage/algorithm_model_cache.h"

#include <filesystem>
#include <limits>
#include <vector>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/model_info.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::cache {

using disklrucache::DiskLruCache;
using tessel::foundation::Exception;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;
using util::ModelNameProcessor;

namespace {

FileManager& Files() {
  return FileManager::getInstance();
}

const ModelNameProcessor& Names() {
  return ModelNameProcessor::getInstance();
}

// The path of the one regular file below `folder`; none when there are none or several, or
// when anything but files and folders is there.
std::optional<std::string> OnlyFileIn(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  if (error)
    return std::nullopt;
  std::optional<std::string> found;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error)
      return std::nullopt;
    // symlink_status does not follow links, so a link is neither a folder nor a regular file and
    // makes the whole folder unacceptable.
    const fs::file_status status = it->symlink_status(error);
    if (error)
      return std::nullopt;
    if (fs::is_directory(status))
      continue;
    if (!fs::is_regular_file(status) || found)
      return std::nullopt;
    found = it->path().string();
  }
  return found;
}

}  // namespace

// Each entry holds one file, which is why the readers below ask for clean file 0. The folder path
// is normalised before the base class sees it.
AlgorithmModelCache::AlgorithmModelCache(
    std::string directory,
    int32_t version,
    std::shared_ptr<algorithm::BuiltInResourceManager> builtInResourceManager)
    : DiskLruCacheImpl(util::FolderPaths::normalise(directory),
                       version,
                       1,
                       std::numeric_limits<int64_t>::max()),
      builtInResourceManager_(std::move(builtInResourceManager)) {}

int32_t AlgorithmModelCache::versionOf(const std::optional<std::string>& sdkVersion) {
  return core::stringHash(sdkVersion);
}

std::shared_ptr<model::LocalModelInfo> AlgorithmModelCache::getLocalModelInfoByName(
    const std::string& name) {
  // Keys are stored in converted form, so the wanted name is converted the same way before it is
  // compared; a raw name could miss its own entry.
  const std::string wanted = DiskLruCache::toDiskLruCacheKey(name);
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return nullptr;
  std::optional<std::string> match;
  for (const std::string& key : cache->get_lruEntryKeys()) {
    if (Names().getNameOfModel(key) == wanted) {
      match = key;
      break;
    }
  }
  if (!match)
    return nullptr;
  // Declared outside the try block so that the handler can still close it when reading the model
  // information throws.
  std::shared_ptr<DiskLruCache::Snapshot> snapshot;
  try {
    snapshot = cache->get(*match);
    // The key came from a copy of the key set, so its entry may have been removed by another
    // thread in the meantime.
    if (!snapshot)
      return nullptr;
    std::shared_ptr<model::LocalModelInfo> info;
    if (const auto& file = snapshot->getCleanFile(0); file && file->get_path())
      info = model::LocalModelInfo::fromFile(*file->get_path());
    snapshot->close();
    return info;
  } catch (const Exception& error) {
    Logger::e(DiskLruCache::TAG, error.what());
    if (snapshot)
      snapshot->close();
    return nullptr;
  }
}

AlgorithmModelCache::ModelMap AlgorithmModelCache::getLocalModelInfoList() {
  ModelMap models;
  try {
    std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
    if (!cache)
      return models;
    for (const std::string& key : cache->get_lruEntryKeys()) {
      const std::string name = Names().getNameOfModel(key);
      // The cache is fetched again for each key because it may become unavailable during the scan;
      // a key met at such a moment is skipped. The loop walks its own copy of the keys, so
      // reassigning the pointer does not disturb it.
      cache = get_diskLruCache();
      if (!cache)
        continue;
      std::shared_ptr<DiskLruCache::Snapshot> snapshot = cache->get(key);
      if (!snapshot)
        continue;
      const auto& file = snapshot->getCleanFile(0);
      if (file && file->get_path()) {
        auto info = model::LocalModelInfo::fromFile(*file->get_path());
        info->set_builtIn(false);
        // If two keys share a name part, the later one in the scan replaces the earlier in the
        // map.
        models[name] = info;
      }
      snapshot->close();
    }
  } catch (const Exception& error) {
    Logger::e(TAG, "error while getLocalModelInfoList", &error);
  }
  return models;
}

void AlgorithmModelCache::removeOtherVersions(const std::string& name, const std::string& keep) {
  if (name.empty())
    return;
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return;
  const std::string wanted = DiskLruCache::toDiskLruCacheKey(name);
  for (const std::string& key : cache->get_lruEntryKeys()) {
    // The key to keep has the same name part as the ones to delete, so it is told apart by its
    // whole key. Without that test the model just written would be removed too.
    if (key != keep && Names().getNameOfModel(key) == wanted)
      remove(key);
  }
}

std::optional<std::string> AlgorithmModelCache::writeModel(
    model::algorithm::FetchModelType::Entry type,
    model::algorithm::ModelInfo& info,
    FileInputStream& stream) {
  // Version and MD5 are part of the full name, so a new version normally gets a key of its own and
  // is written beside the old entry instead of over it.
  const std::string key = DiskLruCache::toDiskLruCacheKey(Names().getFullNameFromModelInfo(info));
  const std::optional<std::string> expected = model::algorithm::getMD5(info);
  std::string path;
  if (type == model::algorithm::FetchModelType::ZIP) {
    path = writeZippedModel(key, expected, stream);
  } else {
    path = writeInputStreamToDisk(key, stream, expected, 0, nullptr).first.value_or("");
  }
  // Reached with a path only after the write has succeeded: an exception leaves the method
  // earlier, and an empty path skips the removal.
  if (!path.empty())
    removeOtherVersions(info.get_name(), key);
  return path;
}

std::string AlgorithmModelCache::writeZippedModel(const std::string& key,
                                                  const std::optional<std::string>& expected,
                                                  FileInputStream& stream) {
  // The archive is not named <key>.tmp: that is the file the entry's editor writes.
  const std::string archive = get_directory() + "/" + key + ".zip.tmp";
  const std::string extracted = get_directory() + "/" + key + "_unzip";
  // Run on all three ways out after unpacking starts: no single file, a finished write, and an
  // exception.
  const auto cleanUp = [&] {
    Files().remove(archive);
    Files().remove(extracted);
  };
  std::shared_ptr<FileInputStream> model;
  try {
    // The archive is streamed straight into the folder before the inherited writer is involved, so
    // the folder has to exist by now.
    if (!Files().exists(get_directory()))
      Files().mkdir(get_directory());
    util::FileUtils::streamToFile(archive, stream);
    Files().unzip(archive, extracted);
    if (std::optional<std::string> file = OnlyFileIn(extracted))
      model = Files().openFileInputStream(*file);
    if (!model) {
      cleanUp();
      return "";
    }
    // The expected MD5 goes with the unpacked file, not with the archive, so it must be the digest
    // of the model itself.
    std::optional<std::string> path =
        writeInputStreamToDisk(key, *model, expected, 0, nullptr).first;
    // The stream reads a file inside the extraction folder, so it is closed before cleanUp deletes
    // that folder.
    model->close();
    cleanUp();
    return path.value_or("");
  } catch (const Exception&) {
    if (model)
      model->close();
    cleanUp();
    // Rethrows the original exception with its type intact, so a caller can still tell an MD5
    // mismatch from a concurrent edit.
    throw;
  }
}

}  // namespace lookhub::cache
