/*
 * Builds a program's path from the environment, or else from the running executable's location.
 */
#include "tests/support/bin_path.h"

#include <unistd.h>

#include <cstdlib>

namespace testsupport {

std::string BinPath(const std::string& program) {
  const char* dir = std::getenv("TUTORLY_BIN_DIR");
  if (dir)
    return std::string(dir) + "/" + program;
  char self[4096] = {};
  // readlink writes no terminator, so its return value sets the length; /b/tests/t leads to
  // /b/tests/../bin/.
  ssize_t size = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string tests = size > 0 ? std::string(self, size_t(size)) : std::string("./x");
  return tests.substr(0, tests.rfind('/')) + "/../bin/" + program;
}

}  // namespace testsupport
