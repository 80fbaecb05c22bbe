// String helpers of the model-file name parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::foundation::utils {

class StringExtension {
 public:
  static constexpr int32_t NOT_FOUND = -1;

  // Start of the last of the non-overlapping matches of `pattern` (ECMAScript syntax) over
  // `text`, -1 when there is none, either argument is absent or the pattern is invalid.
  static int32_t lastIndexOfRegex(const std::optional<std::string>& text,
                                  const std::optional<std::string>& pattern);
};

}  // namespace tessel::foundation::utils
