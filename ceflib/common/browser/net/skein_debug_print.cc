/*
 * Formats trace lines for the debugger and shortens URLs before they are logged.
 */
#include "ceflib/common/browser/net/skein_debug_print.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ceflib/common/util/events.h"

void SkeinDebugPrint(const char* format, ...) {
  static constexpr char kPrefix[] = "cefskein-- ";
  // The prefix has 11 characters, so these 1013 bytes leave room for 1012 of text and 1023 in
  // total.
  char text[1024 - sizeof(kPrefix) + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  util::DebugPrint("%s%s", kPrefix, text);
}

std::string UrlForLog(const std::string& url) {
  std::string shown = url.substr(0, url.find_first_of("?#"));
  const size_t authority = shown.find("://");
  if (authority == std::string::npos)
    return shown;
  const size_t start = authority + 3;
  const size_t end = std::min(shown.find('/', start), shown.size());
  // Searching back from the end of the authority passes over an '@' in the path and finds the last
  // one before the host.
  const size_t at = shown.rfind('@', end - 1);
  if (at != std::string::npos && at >= start)
    shown.erase(start, at + 1 - start);
  return shown;
}
