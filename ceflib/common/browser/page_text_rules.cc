#include "ceflib/common/browser/page_text_rules.h"

#include <cstring>

namespace pagecore {

std::string CaptureAnswerText(const char (&buffer)[kCaptureAnswerSize]) {
  return std::string(buffer, strnlen(buffer, kCaptureAnswerSize));
}

std::string SanitizePageLogLine(const std::string& line) {
  std::string out = line;
  if (out.size() > kMaxPageLogLine) {
    size_t cut = kMaxPageLogLine;
    // Back off over continuation bytes so the cut falls between characters.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
  }
  for (char& c : out) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  return out;
}

}  // namespace pagecore
