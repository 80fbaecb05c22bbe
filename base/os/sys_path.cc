/*
 * Maps system paths into an optional root folder and reads files and folders there. The readers
 * apply sysPath themselves, so callers pass the plain system path; mapping it beforehand would add
 * the root twice.
 */
#include "base/os/sys_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace plat {

std::string sysPath(const std::string& system_path) {
  const char* root = std::getenv("PLAT_SYSROOT");
  if (!root || !*root)
    return system_path;
  std::string prefix(root);
  while (prefix.size() > 1 && prefix.back() == '/')
    prefix.pop_back();
  // Root "/tmp/t/" with "etc/os" gives "/tmp/t/etc/os"; an empty path gives the bare root.
  if (!system_path.empty() && system_path.front() != '/')
    prefix += '/';
  return prefix + system_path;
}

bool ReadSysFile(const std::string& system_path, std::string* out, size_t max_bytes) {
  int fd = ::open(sysPath(system_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string data;
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    if (n == 0)
      break;
    data.append(buf, static_cast<size_t>(n));
    // Checked after each block: exactly max_bytes still passes, and an endless file is given up
    // early.
    if (data.size() > max_bytes) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  // A failed read leaves the caller's *out as it was.
  if (ok)
    *out = std::move(data);
  return ok;
}

std::string ReadSysLine(const std::string& system_path) {
  std::string text;
  // A file over 64 KiB gives an empty text, even when its first line is short.
  if (!ReadSysFile(system_path, &text, 64 * 1024))
    return std::string();
  size_t end = text.find('\n');
  if (end != std::string::npos)
    text.resize(end);
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  return text;
}

std::vector<std::string> ListSysDir(const std::string& system_path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(sysPath(system_path).c_str());
  if (!dir)
    return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  ::closedir(dir);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace plat
