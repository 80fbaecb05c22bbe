#include "ceflib/common/browser/net/skein_debug_print.h"

#include <cstdarg>
#include <cstdio>

#include "ceflib/common/util/events.h"

void SkeinDebugPrint(const char* format, ...) {
  static constexpr char kPrefix[] = "cefskein-- ";
  char text[1024 - sizeof(kPrefix) + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  util::DebugPrint("%s%s", kPrefix, text);
}
