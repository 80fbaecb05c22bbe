// Reading JSON from files and peers without exceptions: jsoncpp with trailing commas
// allowed, and typed member reads that check the member's type first (jsoncpp's as*()
// throws on a mismatch). "Integer" means a JSON number written without fraction or
// exponent, as the browser engine's reader tells them apart: 1.0 is not an integer.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

namespace util {

// Parses the text; false (and *out untouched) when it is not valid JSON.
bool ParseJson(const std::string& text, Json::Value* out);
// Parses the text and accepts only an object at the top level.
bool ParseJsonObject(const std::string& text, Json::Value* out);

// A member of an object as the type asked for, or the fallback when the value is not an
// object, the member is missing or holds another type.
std::string JsonString(const Json::Value& object,
                       const char* key,
                       const std::string& fallback = std::string());
bool JsonBool(const Json::Value& object, const char* key, bool fallback = false);
// A JSON integer within the signed 32-bit range.
int32_t JsonInt(const Json::Value& object, const char* key, int32_t fallback = 0);
// Whether the member exists and is a JSON integer within the signed 32-bit range.
bool JsonIsInt(const Json::Value& value);

// Compact JSON text of a value (no spaces, no line ends).
std::string JsonToCompactText(const Json::Value& value);

}  // namespace util
