/*
 * Builds sticker file paths from ids and checks finished paths against a folder, where
 * setLocalPaths applies localPath to a list and isInsideFolder works the other way, cutting the
 * folder off a path.
 */
#include "lookkit/task/provider_sticker_paths.h"

#include <vector>

#include "base/common/names.h"
#include "lookkit/model/effect_constants.h"

namespace lookhub::task::sticker {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::optional<std::string> localPath(const std::string& effectDir, const std::string& id) {
  if (!plat::IsPlainName(id))
    return std::nullopt;
  return effectDir + "/" + id + common::EffectConstants::GIF_SUFFIX;
}

void setLocalPaths(const std::string& effectDir,
                   const model::RecordListRef<model::ProviderEffect>& stickers) {
  if (!stickers)
    return;
  for (const std::shared_ptr<model::ProviderEffect>& sticker : *stickers) {
    // Null entries are skipped. A rejected id still reaches set_path, with none.
    if (sticker)
      sticker->set_path(localPath(effectDir, sticker->get_id()));
  }
}

bool isInsideFolder(const std::string& folder, const std::string& path) {
  size_t end = folder.size();
  // Folder "/fx/" shrinks to end = 3, so it matches the same paths as "/fx".
  while (end > 1 && isSeparator(folder[end - 1]))
    --end;
  // The size test comes first and keeps path[end] in range. With folder "/fx", "/fx/1.gif" goes
  // on, while "/fx2/1.gif" fails because '2' is no separator.
  if (end == 0 || path.size() <= end || path.compare(0, end, folder, 0, end) != 0 ||
      !isSeparator(path[end])) {
    return false;
  }
  std::vector<std::string> components;
  // For path "/fx/" the remainder is empty and names nothing below the folder.
  return plat::SplitConfinedPath(path.substr(end + 1), &components) && !components.empty();
}

}  // namespace lookhub::task::sticker
