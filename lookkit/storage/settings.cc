/*
 * Turns typed values into text and back over one map file per store. Reads fetch the text and
 * parse it, using the fallback only when the key is absent. Writes pass a flag that is true for
 * putString alone, so the other puts leave a key that is already present as it is.
 */
#include "lookkit/storage/settings.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "lookkit/foundation/errors.h"

namespace lookhub::settings {
namespace {

using tessel::foundation::NumberFormatException;

// A base-10 integer with an optional sign that fits T; NumberFormatException (no message)
// for anything else.
template <typename T>
T parseInteger(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts a minus but no plus, so one plus is stepped over: "+5" gives 5, while "+-5"
  // and a lone "+" keep theirs and fail.
  if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
    ++begin;
  T value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, 10);
  // stop must reach the end, so "12x" throws; "2147483648" read as int32_t throws through error.
  if (text.empty() || error != std::errc() || stop != end)
    throw NumberFormatException();
  return value;
}

// Only a is lowered, so b must be passed in lower case.
bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
      return false;
  }
  // Both must end together: "tru" and "truex" are not "true".
  return i == a.size() && !b[i];
}

}  // namespace

NativeSettings::NativeSettings(std::string name) : name_(std::move(name)), mapFile_(name_) {}

void NativeSettings::putFloat(const std::string& key, float value) {
  char text[32];
  // Nine significant digits are enough for a finite float to read back as the same value.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  mapFile_.writeValue(key, text, false);
}

std::optional<std::string> NativeSettings::getStringOrNull(const std::string& key) {
  return mapFile_.getValue(key);
}

bool NativeSettings::getBoolean(const std::string& key, bool fallback) {
  const std::optional<std::string> value = mapFile_.getValue(key);
  // Text other than "true" gives false, not the fallback: a stored "1" is false even with a
  // fallback of true.
  return value ? equalsIgnoreCase(*value, "true") : fallback;
}

void NativeSettings::putString(const std::string& key, const std::string& value) {
  mapFile_.writeValue(key, value, true);
}

void NativeSettings::putInt(const std::string& key, int32_t value) {
  mapFile_.writeValue(key, std::to_string(value), false);
}

float NativeSettings::getFloat(const std::string& key, float fallback) {
  const std::optional<std::string> value = mapFile_.getValue(key);
  if (!value)
    return fallback;
  char* stop = nullptr;
  const float number = std::strtof(value->c_str(), &stop);
  // strtof gives 0 when it finds no number, so the stop position decides: "1.5x" and empty text
  // throw. It skips leading blanks, which parseInteger refuses.
  if (value->empty() || stop != value->c_str() + value->size())
    throw NumberFormatException();
  return number;
}

int32_t NativeSettings::getInt(const std::string& key, int32_t fallback) {
  const std::optional<std::string> value = mapFile_.getValue(key);
  return value ? parseInteger<int32_t>(*value) : fallback;
}

void NativeSettings::clear() {
  mapFile_.clear();
}

void NativeSettings::putLong(const std::string& key, int64_t value) {
  mapFile_.writeValue(key, std::to_string(value), false);
}

std::string NativeSettings::getString(const std::string& key, const std::string& fallback) {
  return mapFile_.getValue(key).value_or(fallback);
}

int64_t NativeSettings::getLong(const std::string& key, int64_t fallback) {
  const std::optional<std::string> value = mapFile_.getValue(key);
  return value ? parseInteger<int64_t>(*value) : fallback;
}

void NativeSettings::remove(const std::string&) {}

bool NativeSettings::hasKey(const std::string&) {
  return false;
}

void NativeSettings::putBoolean(const std::string& key, bool value) {
  mapFile_.writeValue(key, value ? "true" : "false", false);
}

SettingsFactory& SettingsFactory::getInstance() {
  // Not deleted at exit, so the factory can still be used during static destruction.
  static SettingsFactory* instance = new SettingsFactory();
  return *instance;
}

std::shared_ptr<Setttings> SettingsFactory::createSettings(const std::string& name, const void*) {
  return std::make_shared<NativeSettings>(name);
}

}  // namespace lookhub::settings
