#include "lookkit/storage/util/value_convert_util.h"

#include <charconv>

namespace lookhub::util {

int64_t ValueConvertUtil::convertStringToLong(const std::optional<std::string>& text,
                                              int64_t fallback) {
  if (!text || text->empty())
    return fallback;
  const char* begin = text->data();
  const char* end = begin + text->size();
  // from_chars takes a leading "-" but not "+"; a "+" must still be followed by a digit.
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin == '-')
      return fallback;
  }
  int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, 10);
  if (error != std::errc() || stop != end)
    return fallback;
  return value;
}

}  // namespace lookhub::util
