#include "lookkit/core/value_hash.h"

namespace lookhub::core {
namespace {

// Next code point of |text| from |pos|; a malformed sequence yields U+FFFD for one byte.
uint32_t nextCodePoint(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int length = 0;
  uint32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

}  // namespace

int32_t stringHash(std::string_view text) {
  uint32_t h = 0;
  for (size_t pos = 0; pos < text.size();) {
    const uint32_t cp = nextCodePoint(text, pos);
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
