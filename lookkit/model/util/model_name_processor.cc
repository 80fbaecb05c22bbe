// Positions here are byte offsets into the UTF-8 text. Every marker searched for is ASCII,
// so each position falls on a character boundary, positions keep their order, and the cuts
// are the texts that positions in UTF-16 units would give.
#include "lookkit/model/util/model_name_processor.h"

#include <charconv>

#include "lookkit/foundation/utils/string_extension.h"
#include "lookkit/model/model_info.h"
#include "lookkit/model/util/text_utils.h"

namespace lookhub::util {
namespace {

using tessel::foundation::utils::StringExtension;

// The doubled backslash makes the dot literal, so "xmodel" does not match as an extension.
constexpr char kExtensionPattern[] = "\\.model|_model|\\.dat";
constexpr char kVersionPattern[] = "_v[0-9]";
constexpr char kMd5Marker[] = "_md5";
constexpr char kDefaultVersion[] = "1.0";

// Gives -1 instead of npos so that callers can calculate with signed positions: without a "/", the
// result plus 1 is 0, the start of the name.
int64_t lastIndexOf(const std::string& text, const char* marker) {
  const size_t at = text.rfind(marker);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

int64_t lastMatch(const std::string& text, const char* pattern) {
  return StringExtension::lastIndexOfRegex(text, std::string(pattern));
}

bool contains(const std::string& text, const char* marker) {
  return text.find(marker) != std::string::npos;
}

}  // namespace

const ModelNameProcessor& ModelNameProcessor::getInstance() {
  static const ModelNameProcessor instance;
  return instance;
}

// Name "face", version "1.2", type 3 and MD5 "ab" give "face_v1.2_size3_md5ab.model"; an absent
// MD5 is written as "null".
std::string ModelNameProcessor::getFullNameFromModelInfo(model::algorithm::ModelInfo& info) const {
  return info.get_name() + "_v" + info.get_version() + "_size" + std::to_string(info.get_type()) +
         "_md5" + model::algorithm::getMD5(info).value_or("null") + ".model";
}

// For "dir/face_v1.2.model" the start is 4 and the version marker is at 8, which leaves "face".
std::string ModelNameProcessor::getNameOfModel(const std::string& name) const {
  const int64_t start = lastIndexOf(name, "/") + 1;
  const int64_t length = static_cast<int64_t>(name.size());
  const int64_t version = lastMatch(name, kVersionPattern);
  // Requiring start < version rejects a missing marker (-1), one inside a folder name, and one
  // that would leave an empty name.
  if (!name.empty() && start < version && version <= length)
    return name.substr(start, version - start);
  const int64_t extension = lastMatch(name, kExtensionPattern);
  // An extension before the file name's start (a folder named ".model") does not count.
  if (extension > 0 && extension >= start)
    return name.substr(start, extension - start);
  // The start is at most the length, so the cut stays in range; a name ending in "/" gives an
  // empty text.
  return name.substr(start);
}

// In "face_v1.2.model" the marker is at 4 and the extension at 9, so three characters from
// position 6 are taken: "1.2".
std::string ModelNameProcessor::getVersionOfModel(const std::string& name) const {
  const int64_t version = lastIndexOf(name, "_v");
  if (version <= 0)
    return kDefaultVersion;
  const int64_t extension = lastMatch(name, kExtensionPattern);
  // Also catches a missing extension (-1). An extension directly after the marker passes and gives
  // an empty version, as in "face_v.model".
  if (extension < version + 2)
    return kDefaultVersion;
  return name.substr(version + 2, extension - version - 2);
}

int32_t ModelNameProcessor::getSizeOfModel(const std::string& name) const {
  if (!contains(name, "size"))
    return 0;
  const int64_t size = lastIndexOf(name, "size");
  // For "face_v1.2_size3_md5ab.model" the size marker is at 10 and "_md5" at 15, so the text
  // between 14 and 15 is read as 3.
  const int64_t end =
      contains(name, "md5") ? lastMatch(name, kMd5Marker) : lastMatch(name, kExtensionPattern);
  // A missing end marker is -1 and ends here too, since the size position is at least 0.
  if (size >= end)
    return -1;
  const int64_t from = size + 4;
  if (from > end)
    return -1;
  const char* begin = name.data() + from;
  const char* stop = name.data() + end;
  // An optional sign, then digits.
  if (begin != stop && *begin == '+') {
    // std::from_chars takes a minus but no plus, so the plus is stepped over by hand; "+-5" must
    // then be refused here, or it would read as -5.
    ++begin;
    if (begin != stop && *begin == '-')
      return -1;
  }
  int32_t value = 0;
  const auto [parsed, error] = std::from_chars(begin, stop, value, 10);
  // The whole span must be consumed: "3x", an empty span and a value beyond 32 bits all give -1.
  if (error != std::errc() || parsed != stop)
    return -1;
  return value;
}

// Reads the stored form: "face_v1.2_size3_md5ab_model" gives "ab", whereas the same name ending in
// ".model" gives nothing.
std::optional<std::string> ModelNameProcessor::getMD5OfModel(const std::string& name) const {
  const size_t md5 = name.find("md5");
  if (md5 == std::string::npos)
    return std::nullopt;
  const int64_t from = static_cast<int64_t>(md5) + 3;
  const int64_t end = lastIndexOf(name, "_model");
  if (end < from)
    return std::nullopt;
  return name.substr(from, end - from);
}

// "1.2" and "1.9" match because both start with "1"; "1" and "1.0" do not, because the first has
// no dot and the texts differ.
bool ModelNameProcessor::isBigVersionEquals(const std::string& a, const std::string& b) const {
  if (a.empty() || b.empty())
    return false;
  if (TextUtils::equals(a, b))
    return true;
  const size_t dotA = a.find('.');
  const size_t dotB = b.find('.');
  if (dotA == std::string::npos || dotB == std::string::npos)
    return false;
  return a.compare(0, dotA, b, 0, dotB) == 0;
}

}  // namespace lookhub::util
