/*
 * Converts network descriptions to printable text and back by XOR with a mask built from the key
 * and the byte's position, so both directions need the same key. An empty key gives an empty
 * result.
 */
#include "orrery/Glint/modules/private_utils/src/net_description.h"

#include <cstdarg>
#include <cstdint>

namespace glint {
namespace {

// The sum wraps at 8 bits. With a 5-character key, k = 12 gives 2 plus key[2]. The key must not be
// empty, or the modulo divides by zero.
uint8_t Mask(size_t k, const std::string& key) {
  return static_cast<uint8_t>((k % 10) + static_cast<uint8_t>(key[k % key.size()]));
}

}  // namespace

std::string DescrambleNetDescription(const std::string& scrambled, const std::string& key) {
  std::string out;
  if (key.empty())
    return out;
  out.reserve(scrambled.size());
  size_t i = 0;
  while (i < scrambled.size()) {
    uint8_t value;
    if (scrambled[i] == ' ') {
      // " <decimal>*": the escape must be closed, or the text is not ours.
      const size_t star = scrambled.find('*', i + 1);
      if (star == std::string::npos)
        return std::string();
      uint8_t number = 0;
      for (size_t j = i + 1; j < star; ++j)
        number = static_cast<uint8_t>(number * 10 + (scrambled[j] - '0'));
      value = number;
      i = star + 1;
    } else {
      value = static_cast<uint8_t>(scrambled[i]);
      ++i;
    }
    // The mask position is the output length, not i, because an escape spans several input
    // characters but yields one byte.
    out.push_back(static_cast<char>(value ^ Mask(out.size(), key)));
  }
  return out;
}

std::string ScrambleNetDescription(const std::string& text, const std::string& key) {
  std::string out;
  if (key.empty())
    return out;
  for (size_t k = 0; k < text.size(); ++k) {
    const uint8_t v = static_cast<uint8_t>(static_cast<uint8_t>(text[k]) ^ Mask(k, key));
    // A space opens an escape, so a masked value of 32 is itself written as " 32*".
    const bool plain = v > ' ' && v < 127 && v != '"' && v != '\\' && v != '*' && v != '?';
    if (plain) {
      out.push_back(static_cast<char>(v));
    } else {
      out += ' ';
      out += std::to_string(v);
      out += '*';
    }
  }
  return out;
}

// The argument list must end with 0, and the buffer needs room for the terminator too.
void FormatChars(char* buffer, ...) {
  va_list args;
  va_start(args, buffer);
  size_t n = 0;
  for (;;) {
    const int code = va_arg(args, int);
    if (code == 0)
      break;
    buffer[n++] = static_cast<char>(code);
  }
  buffer[n] = '\0';
  va_end(args);
}

}  // namespace glint
