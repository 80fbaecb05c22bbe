// Text and time helpers of the common services: conversions between wide text and the
// narrow encodings, splitting, a string map as JSON, and the wall clock in milliseconds.
// Narrow text is UTF-8 throughout ("ANSI" included).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace util {

std::string WideToAnsi(const std::wstring& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::wstring ToWide(const std::string& text);

// Splits at every occurrence of the delimiter. An empty delimiter or text gives an empty
// list; a trailing delimiter gives no empty last element.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// A compact JSON object of string members, keys in ascending order.
std::string MapToJson(const std::map<std::string, std::string>& values);

// Milliseconds since 1970-01-01 00:00:00 UTC.
uint64_t NowMs();

// The local time of `seconds` in the time zone in force now: the zone is read again first,
// so a zone the user chose while the program runs (a new /etc/localtime, or TZ) is followed.
// Callers on any thread take one lock, the zone's rereading being a write to the C library's
// zone state.
std::tm LocalTime(std::time_t seconds);

}  // namespace util
