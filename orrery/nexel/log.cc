/*
 * Passes its variable arguments to vprintf, then writes a newline and flushes stdout.
 */
#include "orrery/nexel/log.h"

#include <cstdarg>
#include <cstdio>

namespace nexel {

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace nexel
