/*
 * Finds the program's folder by cutting the target of the /proc/self/exe link at its last slash.
 */
#include "platform/os/program_dir.h"

#include <limits.h>
#include <unistd.h>

namespace plat {

std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return std::string();
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  // For "/app" the slash is at 0, and an empty result would mean failure.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace plat
