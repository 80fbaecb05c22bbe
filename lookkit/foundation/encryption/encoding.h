// Text encodings: hexadecimal digits and Base64 encoding and decoding (RFC 4648 alphabet, "="
// padding).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::foundation::encryption::encoding {

class Hex {
 public:
  static constexpr const char* DIGITS = "0123456789ABCDEF";
  static constexpr const char* UPPER_DIGITS = "0123456789ABCDEF";
  static constexpr const char* LOWER_DIGITS = "0123456789abcdef";

  static std::string toLowerHex(const std::vector<uint8_t>& bytes);
  static std::string toUpperHex(const std::vector<uint8_t>& bytes);
};

class Base64 {
 public:
  static constexpr const char* TABLE =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

  // Decodes groups of four table characters; a "=" in the third place ends its group after
  // one byte, in the fourth after two. Characters outside the table where a group would
  // begin (line breaks) are passed over. A group cut short by the end raises the index
  // error; a character outside the table inside a group raises the argument error.
  static std::vector<uint8_t> decode(const std::string& text);
  // The standard text of the bytes: "=" padding, no line breaks.
  static std::string encode(const std::vector<uint8_t>& bytes);

  // Position of a byte in the table (64 for "="), -1 for any other byte.
  static int reverse(uint8_t byte);
};

}  // namespace tessel::foundation::encryption::encoding
