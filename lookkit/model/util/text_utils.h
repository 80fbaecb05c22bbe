// TextUtils: string equality that treats an absent string and the empty one alike.
#pragma once

#include <optional>
#include <string>

namespace lookhub::util {

class TextUtils {
 public:
  static bool equals(const std::optional<std::string>& a, const std::optional<std::string>& b);
};

}  // namespace lookhub::util
