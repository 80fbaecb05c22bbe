/*
 * Wraps jsoncpp so that callers get a bool, a fallback or an empty string instead of an exception.
 * Text goes through ParseJson, which checks nesting and then parses strictly apart from trailing
 * commas; the typed readers then look members up through one helper and test the type before
 * converting.
 */
#include "ceflib/common/util/json_read.h"

#include <memory>
#include <sstream>

#include "base/os/json_depth.h"

namespace util {

bool ParseJson(const std::string& text, Json::Value* out) {
  // Files and replies from the network: nesting is bounded before the recursive parser.
  if (!plat::JsonNestingWithin(text))
    return false;
  try {
    Json::CharReaderBuilder builder;
    builder["allowTrailingCommas"] = true;
    // Anything but white space after the value makes the parse fail, so "{} x" is rejected.
    builder["failIfExtra"] = true;
    builder["allowSpecialFloats"] = false;
    builder["collectComments"] = false;
    // jsoncpp throws when this depth is passed; the catch below turns that into false.
    builder["stackLimit"] = plat::kMaxJsonNesting;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Parsing into a local value keeps the caller's output unchanged on failure.
    Json::Value value;
    std::string errors;
    const char* begin = text.data();
    if (!reader->parse(begin, begin + text.size(), &value, &errors))
      return false;
    *out = std::move(value);
    return true;
  } catch (...) {
    return false;
  }
}

bool ParseJsonObject(const std::string& text, Json::Value* out) {
  Json::Value value;
  if (!ParseJson(text, &value) || !value.isObject())
    return false;
  *out = std::move(value);
  return true;
}

namespace {
// The type test comes first because jsoncpp's find raises an error on values such as arrays or
// strings.
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject())
    return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}
}  // namespace

std::string JsonString(const Json::Value& object, const char* key, const std::string& fallback) {
  const Json::Value* v = Member(object, key);
  return v && v->isString() ? v->asString() : fallback;
}

bool JsonBool(const Json::Value& object, const char* key, bool fallback) {
  const Json::Value* v = Member(object, key);
  return v && v->isBool() ? v->asBool() : fallback;
}

// isInt() alone would also accept 1.0, which is stored as a real, so the stored type is tested
// too. 2147483648 has an integer type but fails isInt().
bool JsonIsInt(const Json::Value& value) {
  Json::ValueType type = value.type();
  return (type == Json::intValue || type == Json::uintValue) && value.isInt();
}

int32_t JsonInt(const Json::Value& object, const char* key, int32_t fallback) {
  const Json::Value* v = Member(object, key);
  return v && JsonIsInt(*v) ? static_cast<int32_t>(v->asInt()) : fallback;
}

std::string JsonToCompactText(const Json::Value& value) {
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
  } catch (...) {
    return std::string();
  }
}

}  // namespace util
