/*
 * Gives optional strings and string lists a hash, a display text and an equality test in which
 * absence has its own result. The list hash feeds each item's string hash into combineHash, so the
 * list rests on the string form.
 */
#include "lookkit/core/value_hash.h"

#include "platform/common/utf8.h"

namespace lookhub::core {

int32_t stringHash(std::string_view text) {
  uint32_t h = 0;
  for (const wchar_t wide : plat::Utf8ToWide(std::string(text))) {
    const auto cp = static_cast<uint32_t>(wide);
    // Above U+FFFF two UTF-16 units are hashed: U+1F600 gives v = 0xF600, then 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      const uint32_t v = cp - 0x10000;
      h = h * 31u + (0xD800u + (v >> 10));
      h = h * 31u + (0xDC00u + (v & 0x3FF));
    } else {
      h = h * 31u + cp;
    }
  }
  return static_cast<int32_t>(h);
}

int32_t stringHash(const std::optional<std::string>& text) {
  return text ? stringHash(*text) : 0;
}

int32_t stringListHash(const std::shared_ptr<std::vector<std::string>>& list) {
  if (!list)
    return 0;
  // Starting at 1 keeps an empty list apart from an absent one, which gives 0.
  int32_t h = 1;
  for (const std::string& item : *list)
    h = combineHash(h, stringHash(item));
  return h;
}

std::string stringListText(const std::shared_ptr<std::vector<std::string>>& list) {
  if (!list)
    return "null";
  std::string out = "[";
  for (size_t i = 0; i < list->size(); ++i) {
    if (i)
      out += ", ";
    out += (*list)[i];
  }
  return out + "]";
}

bool stringListsEqual(const std::shared_ptr<std::vector<std::string>>& a,
                      const std::shared_ptr<std::vector<std::string>>& b) {
  if (!a || !b)
    return !a && !b;
  return *a == *b;
}

}  // namespace lookhub::core
