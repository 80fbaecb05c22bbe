// ValueConvertUtil: text to a 64-bit integer, with a fallback for anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lookhub::util {

class ValueConvertUtil {
 public:
  // An optional "+" or "-" and at least one decimal digit, nothing else, within the signed
  // 64-bit range; any other text (absent and empty included) gives the fallback.
  static int64_t convertStringToLong(const std::optional<std::string>& text, int64_t fallback);
};

}  // namespace lookhub::util
