/*
 * Connects a download's body stream to the effect store that owns the folder of the effect's
 * zipPath. It finds the store, collects the expected digest and a progress callback, and lets the
 * store do the writing and name the resulting path.
 */
#include "lookkit/storage/download/effect_write_disk.h"

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_disk_lru_cache.h"
#include "lookkit/storage/util/file_utils.h"

namespace lookhub::download {

using tessel::foundation::logger::Logger;

std::optional<std::string> EffectWriteDisk::execWrite(
    tessel::foundation::io::file::FileInputStream& stream,
    int64_t contentLength,
    const std::shared_ptr<DownloadListener>& listener) {
  const std::optional<std::string> parent = util::FileUtils::getParentDir(effect_->get_zipPath());
  // No path is the quiet failure: DownloadManager turns it into -1 without calling onFinish.
  if (!parent)
    return std::nullopt;
  auto store = std::dynamic_pointer_cast<cache::EffectDiskLruCache>(
      cache::EffectCacheManager::getInstance().getCache(*parent));
  if (!store) {
    // Only the store checks the archive's MD5; an unchecked file is never taken as a download.
    Logger::e(TAG,
              "fetch effect: " + effect_->get_effect_id() + ", no effect store for " + *parent);
    return std::nullopt;
  }
  // Stays empty when the effect carries no file_url; the store is then called without an expected
  // digest.
  std::optional<std::string> expected;
  if (const auto& file = effect_->get_file_url())
    expected = file->get_uri();
  util::FileUtils::Progress progress;
  if (listener) {
    // Captures the shared pointer by value, so the listener stays alive as long as the callback
    // does. Without a listener the callback is left empty.
    progress = [listener](int32_t percent, int64_t total) { listener->onProgress(percent, total); };
  }
  return store->writeEffectZip(*effect_, stream, expected, contentLength, progress);
}

}  // namespace lookhub::download
