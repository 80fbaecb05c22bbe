#include "pagehost/files/confined_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pagehost/files/download_folder.h"

namespace pagehost {
namespace {

// |path| below |folder| ("/" for either separator), or false when it is not below it.
bool Below(const std::string& path, std::string folder, std::string* rest) {
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder.empty() || path.size() <= folder.size() + 1)
    return false;
  std::string head = path.substr(0, folder.size() + 1);
  std::replace(head.begin(), head.end(), '\\', '/');
  if (head != folder + "/")
    return false;
  *rest = path.substr(folder.size() + 1);
  return true;
}

bool ReadWhole(int fd, size_t max_bytes, std::string* bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<size_t>(st.st_size) > max_bytes)
    return false;
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, &(*bytes)[done], bytes->size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadConfinedFile(const std::string& path,
                      const std::vector<std::string>& folders,
                      size_t max_bytes,
                      std::string* bytes) {
  bytes->clear();
  for (const std::string& folder : folders) {
    std::string rest;
    // A leading separator of the rest would be dropped by the folder's rule; here it
    // means a doubled separator, which the page path rule refuses as well.
    if (!Below(path, folder, &rest) || rest[0] == '/' || rest[0] == '\\')
      continue;
    const int fd = DownloadFolder(folder).OpenForReading(rest);
    if (fd < 0)
      continue;
    const bool ok = ReadWhole(fd, max_bytes, bytes);
    close(fd);
    if (ok)
      return true;
    bytes->clear();
    return false;
  }
  return false;
}

}  // namespace pagehost
