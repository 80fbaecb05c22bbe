/*
 * Builds a file URL in one pass over the path's bytes, copying each or writing it as '%' and two
 * hex digits.
 */
#include "base/common/file_url.h"

namespace plat {

std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + path.size());
  for (const char c : path) {
    // Where char is signed, UTF-8 bytes are negative and would pass for control characters below
    // 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '#' || c == '?' || c == '\\' || byte < 0x20 || byte == 0x7f) {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xf];
    } else {
      url += c;
    }
  }
  return url;
}

}  // namespace plat
