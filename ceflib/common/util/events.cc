/*
 * Builds the local time stamp for event texts and sends printf-style messages to the debugger
 * output, with DebugPrint handing its arguments to DebugPrintV for formatting.
 */
#include "ceflib/common/util/events.h"

#include <cstdio>

#include "base/os/debug_output.h"
#include "ceflib/common/util/text_time.h"

namespace util {

std::string FormatEventTime(uint64_t ms) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  const std::tm local = LocalTime(seconds);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0. The remainder brings back what the division
  // dropped: 1234 ms ends in "01.234".
  std::snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

void DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugPrintV(format, args);
  va_end(args);
}

void DebugPrintV(const char* format, va_list args) {
  char buffer[1024] = {};
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  plat::DebugOutput(buffer);
}

}  // namespace util
