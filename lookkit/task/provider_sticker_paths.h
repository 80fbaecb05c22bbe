// Where provider stickers are stored: the effect folder, "/", the sticker's id and ".gif".
// The id comes from the service, so one that is not a plain file name gets no path, and a
// path a caller set beforehand is used only when it lies inside the effect folder: neither
// can make a download write elsewhere. Stateless; any thread.
#pragma once

#include <optional>
#include <string>

#include "lookkit/model/records.h"

namespace lookhub::task::sticker {

// effectDir + "/" + id + ".gif"; none when the id is not a plain name.
std::optional<std::string> localPath(const std::string& effectDir, const std::string& id);

// Sets each sticker's path to its local path (none for an id that is not a plain name).
void setLocalPaths(const std::string& effectDir,
                   const model::RecordListRef<model::ProviderEffect>& stickers);

// True when path names something below folder (either separator, no "..", not the folder
// itself).
bool isInsideFolder(const std::string& folder, const std::string& path);

}  // namespace lookhub::task::sticker
