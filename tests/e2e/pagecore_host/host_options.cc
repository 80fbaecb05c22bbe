/*
 * Returns what follows the first matching "--name=": "--url=" gives an empty text, not the
 * fallback, and later repeats are ignored.
 */
#include "tests/e2e/pagecore_host/host_options.h"

#include <cstring>

namespace pagecore_host {

std::string CommandOption(int argc, char** argv, const char* name, const std::string& fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return argv[i] + prefix.size();
  }
  return fallback;
}

}  // namespace pagecore_host
