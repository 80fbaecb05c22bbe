#include "include/cef_file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Deletes everything inside the folder open as |dir_fd| (taken over and closed), without
// following links: each entry is looked at with AT_SYMLINK_NOFOLLOW and sub-folders are
// opened with O_NOFOLLOW, so a link swapped in meanwhile is refused, not followed.
bool DeleteContents(int dir_fd, int depth) {
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    close(dir_fd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  bool ok = true;
  const int fd = dirfd(dir);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = ok && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || depth > 256 || !DeleteContents(child, depth + 1)) {
        if (child >= 0 && depth > 256)
          close(child);
        ok = false;
        continue;
      }
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ok = false;
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

bool CefDeleteFile(const CefString& path_text, bool recursive) {
  const std::string path = path_text.ToString();
  if (path.empty())
    return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode))
    return unlink(path.c_str()) == 0 || errno == ENOENT;
  if (recursive) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !DeleteContents(fd, 0))
      return false;
  }
  return rmdir(path.c_str()) == 0 || errno == ENOENT;
}
