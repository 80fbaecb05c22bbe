#include "renderer/page_json.h"

#include <utility>

#include "base/common/text.h"
#include "base/os/json_depth.h"

namespace cefshim {

namespace {

// The code unit of the escape "\uXXXX" at |at|, or -1 when there is none there.
int EscapedUnitAt(const std::string& text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
    return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = plat::HexDigitValue(text[i]);
    if (digit < 0)
      return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsLead(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsTrail(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool ParsePageJsonObject(const std::string& text, rapidjson::Document* doc) {
  if (!plat::JsonNestingWithin(text))
    return false;
  std::string mended;
  const std::string& parsed = ReplaceLoneSurrogateEscapes(text, &mended) ? mended : text;
  doc->Parse(parsed.c_str(), parsed.size());
  return !doc->HasParseError() && doc->IsObject();
}

bool ReplaceLoneSurrogateEscapes(const std::string& text, std::string* out) {
  if (text.find("\\u") == std::string::npos)
    return false;  // the common case: nothing escaped by code
  std::string result;
  size_t copied = 0;  // text before this is in |result| already
  size_t i = 0;
  while ((i = text.find('\\', i)) != std::string::npos) {
    const int unit = EscapedUnitAt(text, i);
    if (unit < 0) {
      i += 2;  // another escape ("\\", "\"", "\n", ...): its second character is not a start
      continue;
    }
    if (IsLead(unit) && IsTrail(EscapedUnitAt(text, i + 6))) {
      i += 12;  // a pair: one character beyond the first plane
      continue;
    }
    if (IsLead(unit) || IsTrail(unit)) {
      result.append(text, copied, i - copied);
      result += "\\uFFFD";
      copied = i + 6;
    }
    i += 6;
  }
  if (copied == 0)
    return false;
  result.append(text, copied, std::string::npos);
  *out = std::move(result);
  return true;
}

}  // namespace cefshim
