/*
 * Converts between wide and UTF-8 text, splits strings, writes a string map as JSON and reads the
 * clock. The conversions cut their input at the first NUL before the plat converters see it, so
 * text behind an embedded NUL is dropped; splitting and JSON writing work on the full string.
 * LocalTime alone has shared state, one lock around the C library's zone data.
 */
#include "ceflib/common/util/text_time.h"

#include <time.h>

#include <chrono>
#include <mutex>

#include "base/common/json_escape.h"
#include "base/common/utf8.h"

namespace util {
namespace {

// The conversions stop at the first NUL, as the wide and narrow C strings they replace.
std::string UpToNul(const std::string& text) {
  // Without a NUL, find gives npos and substr then returns the whole text.
  return text.substr(0, text.find('\0'));
}

std::wstring UpToNul(const std::wstring& text) {
  return text.substr(0, text.find(L'\0'));
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) {
  return plat::WideToUtf8(UpToNul(text));
}

std::string WideToUtf8(const std::wstring& text) {
  return plat::WideToUtf8(UpToNul(text));
}

std::wstring AnsiToWide(const std::string& text) {
  return plat::Utf8ToWide(UpToNul(text));
}

std::wstring ToWide(const std::string& text) {
  return AnsiToWide(text);
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty())
    return parts;
  size_t pos = 0;
  // With "," the text "a,,b" gives "a", "" and "b". For "a," pos reaches the size after the first
  // part and the loop ends.
  while (pos < text.size()) {
    size_t found = text.find(delimiter, pos);
    if (found == std::string::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, found - pos));
    pos = found + delimiter.size();
  }
  return parts;
}

std::string MapToJson(const std::map<std::string, std::string>& values) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : values) {  // std::map iterates keys ascending
    if (!first)
      out += ',';
    first = false;
    plat::AppendJsonString(out, key);
    out += ':';
    plat::AppendJsonString(out, value);
  }
  out += '}';
  return out;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::tm LocalTime(std::time_t seconds) {
  static std::mutex zone_lock;
  std::tm local{};
  std::lock_guard<std::mutex> lock(zone_lock);
  // localtime_r, unlike localtime, need not reread the zone itself.
  tzset();
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace util
