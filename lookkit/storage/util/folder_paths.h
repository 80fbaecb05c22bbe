// FolderPaths: how the effect and model stores and the downloads compare folders and decide
// whether a path they are about to write or delete belongs to a folder they manage. Paths
// from the service or a configuration may use "/" or "\", end with a separator or double
// one; compared in their normalised form they name the same folder. Pure; any thread.
#pragma once

#include <optional>
#include <string>

namespace lookhub::util {

class FolderPaths {
 public:
  // "\" read as "/", runs of "/" made one, a trailing "/" dropped ("/" itself stays).
  static std::string normalise(const std::string& path);
  // The last component of `path` when `path` lies directly inside `folder` (both compared
  // normalised) under a plain name, not "." or ".."; none otherwise.
  static std::optional<std::string> childName(const std::string& path, const std::string& folder);
};

}  // namespace lookhub::util
