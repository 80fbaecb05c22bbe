/*
 * Walks the matches from left to right and keeps the start of the last one; since matches do not
 * overlap, "aa" over "aaa" gives 0 and not 1.
 */
#include "lookkit/foundation/utils/string_extension.h"

#include <regex>

namespace tessel::foundation::utils {

int32_t StringExtension::lastIndexOfRegex(const std::optional<std::string>& text,
                                          const std::optional<std::string>& pattern) {
  if (!text || !pattern)
    return NOT_FOUND;
  try {
    const std::regex re(*pattern, std::regex::ECMAScript);
    int32_t last = NOT_FOUND;
    for (auto it = std::sregex_iterator(text->begin(), text->end(), re);
         it != std::sregex_iterator(); ++it) {
      last = static_cast<int32_t>(it->position(0));
    }
    return last;
  } catch (const std::regex_error&) {
    return NOT_FOUND;
  }
}

}  // namespace tessel::foundation::utils
