/*
 * Reads a bounded whole number from the environment, using strtol for the parsing.
 */
#include "base/os/env_int.h"

#include <cerrno>
#include <cstdlib>

namespace plat {

int EnvInt(const char* name, int min, int max, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text)
    return fallback;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < min || value > max)
    return fallback;
  return static_cast<int>(value);
}

}  // namespace plat
