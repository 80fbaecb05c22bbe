/*
 * Unpacking goes through a temporary folder, so the target is replaced only once extraction has
 * succeeded; the host unzipper and the monitor are both optional and looked up at each call.
 */
#include "lookkit/storage/effect_unpacker.h"

#include <memory>

#include "lookkit/exec/file_unzipper.h"
#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/storage/util/file_utils.h"

namespace lookhub::cache {

using tessel::foundation::io::file::FileManager;

bool EffectUnpacker::unpack(const EffectConfig& config,
                            const std::string& zipPath,
                            const std::string& destination) {
  std::shared_ptr<bridge::IFileUnzipper> host;
  // Both the holder and what it holds may be null; either way the file layer's extractor is used.
  // A host unzipper signals success with 0.
  if (const auto& holder = config.get_fileUnZipper())
    host = holder->get();
  if (host)
    return host->unZip(zipPath, destination) == 0;
  return FileManager::getInstance().unzip(zipPath, destination);
}

bool EffectUnpacker::unpackReplacing(const EffectConfig& config,
                                     const std::string& zipPath,
                                     const std::string& tmp,
                                     const std::string& target) {
  FileManager& files = FileManager::getInstance();
  // Files left from an interrupted unpacking would otherwise mix with the new ones.
  if (files.exists(tmp))
    files.remove(tmp);
  const bool ok = unpack(config, zipPath, tmp) && util::FileUtils::rename(tmp, target, true);
  // A failure also removes an older target folder, so nothing is left there to pass for an
  // unpacked effect. An exception skips this cleanup and leaves it to the caller, as in
  // unzipEffect.
  if (!ok) {
    files.remove(tmp);
    files.remove(target);
  }
  return ok;
}

void EffectUnpacker::report(const EffectConfig& config,
                            bool success,
                            const model::Effect& effect,
                            const std::string& error) {
  std::shared_ptr<monitor::IMonitorReport> monitor;
  if (const auto& holder = config.get_monitorReport())
    monitor = holder->get();
  if (monitor)
    monitor::mobEffectUnzip(*monitor, success, config, effect, error);
}

}  // namespace lookhub::cache
