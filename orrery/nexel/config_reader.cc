/*
 * Moves one cursor through the text, each read starting where the previous one stopped, so callers
 * must read values in the order they are written. Every access first checks the position against
 * the end, and a zero byte stops the cursor just as the end does.
 */
#include "orrery/nexel/config_reader.h"

#include <limits>

namespace nexel {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\\';
}

}  // namespace

std::string ConfigReader::ReadLine() {
  std::string line;
  while (pos_ < end_ && text_[pos_] != '\0' && line.size() < kMaxToken) {
    char c = text_[pos_++];
    line.push_back(c);
    if (c == '\n')
      break;
  }
  return line;
}

std::string ConfigReader::ReadWord() {
  while (pos_ < end_ && text_[pos_] != '\0' && IsSeparator(text_[pos_]))
    ++pos_;
  std::string word;
  while (pos_ < end_ && text_[pos_] != '\0' && !IsSeparator(text_[pos_]) && word.size() < kMaxToken)
    word.push_back(text_[pos_++]);
  return word;
}

int32_t ConfigReader::ReadInt() {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (pos_ < end_ && text_[pos_] != '\0' && !is_digit(text_[pos_]) && text_[pos_] != '-')
    ++pos_;
  bool negative = false;
  if (pos_ < end_ && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (pos_ < end_ && is_digit(text_[pos_])) {
    value = value * 10 + (text_[pos_++] - '0');
    // Clamping after each digit keeps the next multiplication far from int64 overflow. The limit
    // is 2^31, so -2147483648 is read exactly, while an unsigned 2147483648 is caught by the check
    // after the loop.
    if (value > kLimit) {
      overflowed_ = true;
      value = kLimit;
    }
  }
  if (negative)
    value = -value;
  if (value > std::numeric_limits<int32_t>::max()) {
    overflowed_ = true;
    value = std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

bool ConfigReader::HasMore() {
  while (pos_ < end_ && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
  return pos_ < end_ && text_[pos_] != '\0';
}

}  // namespace nexel
