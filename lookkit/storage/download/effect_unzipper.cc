/*
 * Chooses how a stored effect archive is unpacked, starting from the folder the archive lies in.
 * That folder is first compared with the one the fetch expected, and a difference is reported
 * without stopping the work. If an EffectDiskLruCache is registered for the folder, the unpacking
 * is left to it; otherwise the archive is unpacked here under a lock on the target, by way of a
 * "_tmp" folder. A false result becomes an UnzipException in DownloadManager, while a thrown error
 * passes through it to the caller.
 */
#include "lookkit/storage/download/effect_unzipper.h"

#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_disk_lru_cache.h"
#include "lookkit/storage/effect_unpacker.h"
#include "lookkit/storage/folder_unpack_lock.h"
#include "lookkit/storage/util/file_utils.h"
#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::download {

using cache::EffectUnpacker;
using monitor::MonitorConstants;
using tessel::foundation::Exception;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;
using util::FolderPaths;

EffectUnZipper::EffectUnZipper(std::shared_ptr<model::Effect> effect,
                               std::optional<std::string> effectDir,
                               std::shared_ptr<EffectConfig> config)
    : effect_(std::move(effect)), effectDir_(std::move(effectDir)), config_(std::move(config)) {}

// Requires effectDir_ to hold a value, since it is dereferenced below; execUnZip tests that before
// calling. Without a monitor the mismatch is dropped silently.
void EffectUnZipper::reportFolderMismatch(const std::string& parent) const {
  std::shared_ptr<monitor::IMonitorReport> monitor;
  if (const auto& holder = config_->get_monitorReport())
    monitor = holder->get();
  if (!monitor)
    return;
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)[MonitorConstants::APP_ID] = config_->get_appId();
  (*fields)[MonitorConstants::ACCESS_KEY] = config_->get_accessKey().value_or("");
  (*fields)[MonitorConstants::EFFECT_ID] = effect_->get_effect_id();
  (*fields)["EffectDir"] = *effectDir_;
  (*fields)["zippath"] = parent;
  monitor->monitorStatusRate(MonitorConstants::EFFECT_DOWNLOAD_ERROR,
                             MonitorConstants::STATUS_ERROR, fields);
}

bool EffectUnZipper::execUnZip(const std::string& zipPath) {
  const std::optional<std::string> parent = util::FileUtils::getParentDir(zipPath);
  if (!parent)
    return false;
  // Both sides are normalised so that spelling does not count as a difference: an expected "/fx/"
  // matches the parent "/fx" of "/fx/5.zip".
  if (effectDir_ && FolderPaths::normalise(*effectDir_) != FolderPaths::normalise(*parent))
    reportFolderMismatch(*parent);
  const std::string who =
      "fetchEffect " + effect_->get_effect_id() + ", name: " + effect_->get_name();
  // The cast gives null both when no cache is registered for the folder and when the registered
  // one is of another kind; either way the old-cache path is taken.
  if (auto store = std::dynamic_pointer_cast<cache::EffectDiskLruCache>(
          cache::EffectCacheManager::getInstance().getCache(*parent))) {
    Logger::d(TAG, who + " unzip in EffectDiskLruCache");
    return store->unzipEffect(zipPath, *effect_);
  }
  Logger::d(TAG, who + " unzip in old cache");
  return unzipInOldCache(zipPath, *parent);
}

bool EffectUnZipper::unzipInOldCache(const std::string& zipPath, const std::string& parent) {
  FileManager& files = FileManager::getInstance();
  const std::string& target = effect_->get_unzipPath();
  const std::optional<std::string> tmp = util::FileUtils::addPathSuffix(target, "_tmp");
  // Checked before anything is touched, because the removals further down act on these paths.
  if (target.empty() || !tmp)
    return false;
  // Only the archive's own folder is written: the archive and the target must be plain
  // names directly inside it.
  if (!FolderPaths::childName(zipPath, parent) || !FolderPaths::childName(target, parent)) {
    Logger::e(TAG, "fetch effect: " + effect_->get_effect_id() + ", name: " + effect_->get_name() +
                       " unzip refused: " + target + " is not inside " + parent);
    // A refusal leaves the archive in place and sends no report to the monitor, unlike a failed
    // unpack.
    return false;
  }
  // Held until the method returns or throws, so the unpacking, the clean-up in the handler and the
  // report all happen under the lock for this target.
  cache::FolderUnpackLock unpacking(target);
  try {
    const bool ok = EffectUnpacker::unpackReplacing(*config_, zipPath, *tmp, target);
    // The archive goes whether or not unpacking succeeded, so a corrupt one does not stay behind
    // when unpackReplacing answers false.
    files.remove(zipPath);
    EffectUnpacker::report(*config_, ok, *effect_, ok ? "" : "unzip failed!");
    return ok;
  } catch (const Exception& error) {
    Logger::e(TAG,
              "fetch effect: " + effect_->get_effect_id() + ", name: " + effect_->get_name() +
                  " unzip failed!",
              &error);
    // Both folders are removed so that a half-written target cannot be mistaken for an unpacked
    // effect.
    files.remove(*tmp);
    files.remove(target);
    EffectUnpacker::report(*config_, false, *effect_, error.what());
    // The failure has been logged and reported by now; rethrowing lets the caller see the original
    // error instead of a plain false.
    throw;
  }
}

}  // namespace lookhub::download
