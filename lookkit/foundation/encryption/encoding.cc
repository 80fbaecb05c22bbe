/*
 * Turns bytes into hexadecimal text, and bytes into Base64 text and back. The two hex forms share
 * one routine and differ only in the digit string passed in. Base64 encoding indexes the alphabet
 * string directly, while decoding uses a reverse table built from that same string on first use,
 * so both directions follow one definition.
 */
#include "lookkit/foundation/encryption/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lookkit/foundation/errors.h"

namespace tessel::foundation::encryption::encoding {

namespace {

std::string ToHex(const std::vector<uint8_t>& bytes, const char* digits) {
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

const std::array<int8_t, 256>& ReverseTable() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    const size_t n = std::strlen(Base64::TABLE);
    // "A" maps to 0, "/" to 63 and "=" to 64; the other 191 byte values keep -1.
    for (size_t i = 0; i < n; ++i)
      t[static_cast<uint8_t>(Base64::TABLE[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

std::string Hex::toLowerHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes, LOWER_DIGITS);
}

std::string Hex::toUpperHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes, UPPER_DIGITS);
}

int Base64::reverse(uint8_t byte) {
  return ReverseTable()[byte];
}

std::string Base64::encode(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // Absent bytes stay zero bits. The single byte 0x4D gives 0x4D0000, so indices 19 and 16, and
    // the text "TQ==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1)
      group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2)
      group |= bytes[i + 2];
    out.push_back(TABLE[group >> 18 & 63]);
    out.push_back(TABLE[group >> 12 & 63]);
    out.push_back(n > 1 ? TABLE[group >> 6 & 63] : '=');
    out.push_back(n > 2 ? TABLE[group & 63] : '=');
  }
  return out;
}

std::vector<uint8_t> Base64::decode(const std::string& text) {
  const auto& table = ReverseTable();
  std::vector<uint8_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (table[static_cast<uint8_t>(text[i])] < 0) {
      ++i;
      continue;
    }
    // Must come before the group is read, as the loop below takes four characters unconditionally.
    if (i + 4 > text.size())
      throw IndexOutOfBoundsException("Base64 group cut short at " + std::to_string(i));
    int v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = table[static_cast<uint8_t>(text[i + k])];
      // Padding is refused in the first two places, because even one byte needs two data
      // characters.
      if (v[k] < 0 || (k < 2 && v[k] == 64))
        throw IllegalArgumentException("bad Base64 character at " + std::to_string(i + k));
    }
    i += 4;
    // The cast drops bits above the eighth. "TQ==" gives 19 << 2 | 16 >> 4 = 77, which is 0x4D
    // again.
    out.push_back(static_cast<uint8_t>(v[0] << 2 | v[1] >> 4));
    if (v[2] < 64) {
      out.push_back(static_cast<uint8_t>(v[1] << 4 | v[2] >> 2));
      if (v[3] < 64)
        out.push_back(static_cast<uint8_t>(v[2] << 6 | v[3]));
    }
  }
  return out;
}

}  // namespace tessel::foundation::encryption::encoding
