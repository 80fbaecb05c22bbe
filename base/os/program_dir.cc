/*
 * Finds the running program's path through its /proc link and cuts it down to the folder, unless
 * an absolute path in the environment answers first.
 */
#include "base/os/program_dir.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return std::string();
  // readlink writes no terminating zero, so its count sets the length.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDir() {
  const char* override_dir = std::getenv("PLAT_PROGRAM_DIR");
  if (override_dir && override_dir[0] == '/') {
    std::string dir(override_dir);
    while (dir.size() > 1 && dir.back() == '/')
      dir.pop_back();
    return dir;
  }
  std::string path = ProgramPath();
  if (path.empty())
    return std::string();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  // "/opt/x/app" gives "/opt/x"; "/app" gives "/", not an empty text.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace plat
