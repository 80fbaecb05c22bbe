/*
 * Measures UTF-8 text in UTF-16 units, so that cut positions can be checked against it.
 */
#include "lookkit/storage/util/string_util.h"

#include "base/common/utf8.h"

namespace lookhub::util {

int64_t utf16Length(const std::string& text) {
  int64_t units = 0;
  for (const wchar_t wide : plat::Utf8ToWide(text))
    units += static_cast<uint32_t>(wide) >= 0x10000 ? 2 : 1;
  return units;
}

bool StringUtil::substringSafetyCheck(const std::optional<std::string>& text,
                                      int32_t start,
                                      int32_t end) {
  return text && !text->empty() && start >= 0 && start < end && end <= utf16Length(*text);
}

}  // namespace lookhub::util
