/*
 * Reduces paths to one spelling by text alone, so that childName can compare folders with plain
 * string equality.
 */
#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::util {

std::string FolderPaths::normalise(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const char d = c == '\\' ? '/' : c;
    // Looking at the output's last character merges mixed runs too: "a\/b//" becomes "a/b/", then
    // "a/b".
    if (d == '/' && !out.empty() && out.back() == '/')
      continue;
    out.push_back(d);
  }
  if (out.size() > 1 && out.back() == '/')
    out.pop_back();
  return out;
}

std::optional<std::string> FolderPaths::childName(const std::string& path,
                                                  const std::string& folder) {
  const std::string child = normalise(path);
  const size_t slash = child.rfind('/');
  // A slash at 0 means the parent is the root, kept as "/" to match normalise("/").
  const std::string parent = slash == std::string::npos ? "" : child.substr(0, slash ? slash : 1);
  const std::string name = slash == std::string::npos ? child : child.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || parent != normalise(folder))
    return std::nullopt;
  return name;
}

}  // namespace lookhub::util
