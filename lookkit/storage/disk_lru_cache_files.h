// The file helpers that the journal cache's operations and its journal share: the file layer
// and a file's path as error and log texts show it ("null" for none).
#pragma once

#include <optional>
#include <string>

#include "lookkit/foundation/io/file_manager.h"

namespace lookhub::cache::disklrucache {

inline tessel::foundation::io::file::FileManager& Files() {
  return tessel::foundation::io::file::FileManager::getInstance();
}

inline std::string PathOf(
    const std::optional<tessel::foundation::io::file::FilePathComponent>& file) {
  return file && file->get_path() ? *file->get_path() : std::string("null");
}

}  // namespace lookhub::cache::disklrucache
