/*
 * Bounds and cleans text byte by byte, returning a new string each time.
 */
#include "ceflib/common/browser/page_text_rules.h"

#include <cstring>

#include "base/common/utf8.h"

namespace pagecore {

std::string CaptureAnswerText(const char (&buffer)[kCaptureAnswerSize]) {
  return std::string(buffer, strnlen(buffer, kCaptureAnswerSize));
}

std::string SanitizePageLogLine(const std::string& line) {
  // The cut falls between characters.
  std::string out = plat::CutUtf8(line, kMaxPageLogLine);
  // CR and LF bytes never occur inside a multi-byte UTF-8 character, so replacing them keeps the
  // length and encoding.
  for (char& c : out) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  return out;
}

}  // namespace pagecore
