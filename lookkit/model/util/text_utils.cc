/*
 * Compares two optional strings symmetrically, with absent and empty counted as equal.
 */
#include "lookkit/model/util/text_utils.h"

namespace lookhub::util {

bool TextUtils::equals(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a && !a->empty())
    return b && *a == *b;
  return !b || b->empty();
}

}  // namespace lookhub::util
