#include "lookkit/storage/effect_unpacker.h"

#include <memory>

#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/task/file_unzipper.h"

namespace lookhub::cache {

bool EffectUnpacker::unpack(const EffectConfig& config,
                            const std::string& zipPath,
                            const std::string& destination) {
  std::shared_ptr<bridge::IFileUnzipper> host;
  if (const auto& holder = config.get_fileUnZipper())
    host = holder->get();
  if (host)
    return host->unZip(zipPath, destination) == 0;
  return tessel::foundation::io::file::FileManager::getInstance().unzip(zipPath, destination);
}

}  // namespace lookhub::cache
