/*
 * Implements the ASCII text rules with plain byte comparisons, so the locale has no influence and
 * bytes above 0x7F pass through unchanged. Lower and StartsWithNoCase share one folding helper and
 * therefore agree on case.
 */
#include "base/common/text.h"

namespace plat {
namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Lower(std::string text) {
  for (char& c : text)
    c = LowerChar(c);
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerChar(text[i]) != LowerChar(prefix[i]))
      return false;
  }
  return true;
}

// Both scans stop where they meet, so text made only of white space gives an empty string.
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiSpace(text[begin]))
    ++begin;
  while (end > begin && IsAsciiSpace(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

// Since 0 is a valid digit, callers must test for a negative result, not for zero.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace plat
