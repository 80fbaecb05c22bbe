#include "ceflib/common/browser/buffer_copy.h"

#include <cstring>

namespace pagecore {

bool ClearBuffer(char* buffer, int length) {
  if (!buffer || length < 1)
    return false;
  std::memset(buffer, 0, static_cast<size_t>(length));
  return true;
}

bool CopyToBuffer(const std::string& value, char* buffer, int length) {
  if (!ClearBuffer(buffer, length))
    return false;
  // A value holding a NUL ends there, as a C string would.
  const size_t size = std::strlen(value.c_str());
  std::memcpy(buffer, value.data(), size < static_cast<size_t>(length) ? size : length);
  return true;
}

bool CopyToCheckedBuffer(const std::string& value, char* buffer, int length) {
  if (length <= 1)
    return false;
  return CopyToBuffer(value, buffer, length);
}

}  // namespace pagecore
