// StringUtil: the bounds test made before a text is cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lookhub::util {

class StringUtil {
 public:
  // True when text is present and not empty, 0 <= start < end and end is at most the
  // text's length in UTF-16 units.
  static bool substringSafetyCheck(const std::optional<std::string>& text,
                                   int32_t start,
                                   int32_t end);
};

// The length of UTF-8 |text| in UTF-16 units (a malformed byte counts as one unit).
int64_t utf16Length(const std::string& text);

}  // namespace lookhub::util
