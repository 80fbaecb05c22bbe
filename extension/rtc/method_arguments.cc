/*
 * Parses a call's JSON arguments once, then reads members by key, and builds the JSON replies to
 * such calls. The plain readers insist on the JSON type, while the Any readers also accept values
 * that convert. Every read looks its key up through Member and writes its output only after all
 * checks pass, so a failed read leaves the caller's variable as it was. The answer functions wrap
 * a result under "ret" or "data", or report an error code.
 */
#include "extension/rtc/method_arguments.h"

#include <exception>
#include <memory>

// Text such as [1] or 5 is valid JSON but leaves ok_ false: members can be looked up only in an
// object.
MethodArguments::MethodArguments(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    ok_ =
        reader->parse(text.data(), text.data() + text.size(), &root_, &errors) && root_.isObject();
  } catch (const std::exception&) {
    // Nesting beyond the reader's depth limit.
    ok_ = false;
  }
}

// Null means the key is absent or the text was unusable. A key holding JSON null yields a real
// value, which each reader judges for itself.
const Json::Value* MethodArguments::Member(const char* key) {
  if (!ok_)
    return nullptr;
  const Json::Value* value = root_.find(key, key + std::char_traits<char>::length(key));
  if (!value)
    Fail();
  return value;
}

bool MethodArguments::Text(const char* key, std::string* out) {
  const Json::Value* value = Member(key);
  if (!value || !value->isString())
    return Fail();
  *out = value->asString();
  return true;
}

// A whole number written as 3.0 passes; 3.5, "3" and 2147483648, one past the int32 range, fail.
bool MethodArguments::Int(const char* key, int32_t* out) {
  const Json::Value* value = Member(key);
  if (!value || !value->isInt())
    return Fail();
  *out = value->asInt();
  return true;
}

bool MethodArguments::Bool(const char* key, bool* out) {
  const Json::Value* value = Member(key);
  if (!value || !value->isBool())
    return Fail();
  *out = value->asBool();
  return true;
}

// Integers pass as well as fractions, but true and "1.5" do not.
bool MethodArguments::Number(const char* key, double* out) {
  const Json::Value* value = Member(key);
  if (!value || !value->isNumeric())
    return Fail();
  *out = value->asDouble();
  return true;
}

// A JSON null gives an empty list.
bool MethodArguments::TextArray(const char* key, std::vector<std::string>* out) {
  const Json::Value* value = Member(key);
  if (!value || !(value->isArray() || value->isNull()))
    return Fail();
  // Collected locally first, so a bad element late in the array cannot leave a half-filled output.
  std::vector<std::string> texts;
  for (const Json::Value& element : *value) {
    // asString throws for containers, so they are refused here; numbers and booleans become text
    // and null becomes an empty string.
    if (element.isArray() || element.isObject())
      return Fail();
    texts.push_back(element.asString());
  }
  *out = std::move(texts);
  return true;
}

// A key whose value is null still counts as present.
bool MethodArguments::Present(const char* key) {
  return Member(key) != nullptr;
}

// 5 becomes "5", true becomes "true" and null becomes an empty string.
bool MethodArguments::AnyText(const char* key, std::string* out) {
  const Json::Value* value = Member(key);
  if (!value || value->isArray() || value->isObject())
    return Fail();
  *out = value->asString();
  return true;
}

// Fractions are cut towards zero, so 2.9 gives 2; true gives 1 and null gives 0. Strings fail,
// even "5".
bool MethodArguments::AnyInt(const char* key, int32_t* out) {
  const Json::Value* value = Member(key);
  if (!value || !value->isConvertibleTo(Json::intValue))
    return Fail();
  *out = value->asInt();
  return true;
}

bool MethodArguments::AnyUInt32(const char* key, uint32_t* out) {
  const Json::Value* value = Member(key);
  if (!value)
    return false;
  // The signed reading comes first so that negatives wrap: -1 gives 4294967295. 3000000000 does
  // not fit an int and takes the unsigned branch below.
  if (value->isConvertibleTo(Json::intValue)) {
    *out = static_cast<uint32_t>(value->asInt());
    return true;
  }
  if (!value->isConvertibleTo(Json::uintValue))
    return Fail();
  *out = value->asUInt();
  return true;
}

bool MethodArguments::AnyUInt64(const char* key, uint64_t* out) {
  const Json::Value* value = Member(key);
  if (!value)
    return false;
  // maxUInt64 as a double rounds up to 2^64, which no uint64 holds: the bound is exclusive
  // (jsoncpp's own check lets 2^64 through to an undefined conversion).
  bool convertible = value->isNull() || value->isBool() || value->isUInt64() ||
                     (value->isDouble() && value->asDouble() >= 0.0 &&
                      value->asDouble() < static_cast<double>(Json::Value::maxUInt64));
  // Unlike in AnyUInt32, a negative number such as -1 fails here; 2.7 gives 2 and null gives 0.
  if (!convertible)
    return Fail();
  *out = value->asUInt64();
  return true;
}

// Null gives 0 and true gives 1; strings are refused up front because asFloat would throw on them.
bool MethodArguments::AnyFloat(const char* key, float* out) {
  const Json::Value* value = Member(key);
  if (!value || !(value->isNull() || value->isBool() || value->isNumeric()))
    return Fail();
  *out = value->asFloat();
  return true;
}

// Null and 0 give false, other numbers such as 2 or -0.5 give true, and the string "true" fails.
bool MethodArguments::AnyBool(const char* key, bool* out) {
  const Json::Value* value = Member(key);
  if (!value || !(value->isNull() || value->isBool() || value->isNumeric()))
    return Fail();
  *out = value->asBool();
  return true;
}

namespace method_answer {
namespace {

// The text lives only until this returns, so the pointer is valid just for the duration of the
// callback.
void Succeed(Callback* callback, const Json::Value& answer) {
  const std::string text = answer.toStyledString();
  callback->OnMethodSucceed(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void Ret(Callback* callback, int value) {
  Json::Value answer;
  answer["ret"] = value;
  Succeed(callback, answer);
}

void RetReal(Callback* callback, double value) {
  Json::Value answer;
  answer["ret"] = value;
  Succeed(callback, answer);
}

void RetBool(Callback* callback, bool value) {
  Json::Value answer;
  answer["ret"] = value;
  Succeed(callback, answer);
}

void RetText(Callback* callback, const std::string& value) {
  Json::Value answer;
  answer["ret"] = value;
  Succeed(callback, answer);
}

void Devices(Callback* callback, const VelaDeviceList& devices) {
  Json::Value answer;
  // Starts as null and turns into an array on the first append, so an empty device list is
  // answered with "data": null, not [].
  answer["data"] = Json::Value();
  for (const VelaDevice& device : devices) {
    Json::Value entry;
    entry["devicename"] = device[0];
    entry["deviceid"] = device[1];
    answer["data"].append(entry);
  }
  Succeed(callback, answer);
}

// Code 2 sends the rejected argument text back to the caller; an unknown method gets code 1 and no
// text.
void InvalidArguments(Callback* callback, const std::string& args) {
  callback->OnMethodError(2, args.c_str(), static_cast<int>(args.size()));
}

void UnknownMethod(Callback* callback) {
  callback->OnMethodError(1, "", 0);
}

}  // namespace method_answer
