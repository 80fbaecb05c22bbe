/*
 * Writes quoted JSON strings: plain ASCII is escaped byte by byte, other text is decoded to wide
 * characters first so that one loop serves both.
 */
#include "base/common/json_escape.h"

#include <cstdio>

#include "base/common/utf8.h"

namespace plat {
namespace {

void AppendEscapedCodePoint(std::string& out, char32_t cp) {
  char buf[8];
  std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(cp));
  out += buf;
}

bool IsPlainAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80)
      return false;
  return true;
}

template <typename Text>
void AppendEscaped(std::string& out, const Text& text) {
  for (auto unit : text) {
    char32_t cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
    // Each named escape continues the outer loop; only the other characters reach the range checks
    // below.
    switch (cp) {
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (cp < 0x20 || cp == '<' || cp == 0x2028 || cp == 0x2029) {
      AppendEscapedCodePoint(out, cp);
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      // One wide character must hold a whole code point, as the 32-bit wchar_t on Linux does.
      out += WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  if (IsPlainAscii(text))
    AppendEscaped(out, text);  // the common case needs no decoding
  else
    AppendEscaped(out, Utf8ToWide(text));
  out.push_back('"');
}

}  // namespace plat
