// The argument text of one method call of the real-time extension, and the answers its
// handlers give. The text is parsed with jsoncpp's default reader settings; each read
// checks its key before anything is converted, so no jsoncpp conversion can throw.
//
// Typed reads (Text, Int, Bool, Number, TextArray) require the key with a value of that
// type: Int takes a number that fits a signed 32-bit integer (1.0 counts, 1.5 does not);
// TextArray takes an array, or null for an empty one (pagehost sends a list without
// elements as null).
// "Any" reads require only the key's presence, then convert as jsoncpp's as*() do (null
// is 0, false or ""; 1.5 reads as the int 1); a value jsoncpp would refuse to convert (an
// object or array, text where a number is read, a number out of range) fails the read.
// Once a read fails, every later read fails too, so a handler checks all its keys and
// calls its operation only when every read succeeded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "extension/sdk/extension_interfaces.h"
#include "liveclass/rtc/vela_wrapper_base.h"

class MethodArguments {
 public:
  explicit MethodArguments(const std::string& text);

  // The text parsed and its root is an object, and no read has failed.
  bool ok() const { return ok_; }

  bool Text(const char* key, std::string* out);
  bool Int(const char* key, int32_t* out);
  bool Bool(const char* key, bool* out);
  bool Number(const char* key, double* out);
  bool TextArray(const char* key, std::vector<std::string>* out);

  bool Present(const char* key);
  bool AnyText(const char* key, std::string* out);
  bool AnyInt(const char* key, int32_t* out);
  // An "any" int, or an unsigned number up to 2^32 - 1 (what an unsigned 32-bit value is
  // sent as), as its 32 bits.
  bool AnyUInt32(const char* key, uint32_t* out);
  bool AnyUInt64(const char* key, uint64_t* out);
  bool AnyFloat(const char* key, float* out);
  bool AnyBool(const char* key, bool* out);

 private:
  // The member, or null (and the reader failed) when the root is no object or it is absent.
  const Json::Value* Member(const char* key);
  bool Fail() { return ok_ = false; }

  Json::Value root_;
  bool ok_ = false;
};

// Answers of the method handlers: the styled JSON of one object.
namespace method_answer {

using Callback = sdk::extension::IExtensionMethodCallback;

// {"ret": value}.
void Ret(Callback* callback, int value);
void RetText(Callback* callback, const std::string& value);
void RetReal(Callback* callback, double value);
void RetBool(Callback* callback, bool value);
// {"data": [{"devicename", "deviceid"}, ...]}, or {"data": null} for an empty list.
void Devices(Callback* callback, const VelaDeviceList& devices);
// Code 2 with the argument text as it came.
void InvalidArguments(Callback* callback, const std::string& args);
// Code 1, empty text.
void UnknownMethod(Callback* callback);

// Runs |owner|'s handler for |method| from |handlers| with the argument text (a null
// method or argument text reads as ""), or answers an unknown method. Every handler answers
// before it returns or never (the silent methods, those answered by an event), so the call
// is over on return: answers sdk::extension::kCallEnded.
template <typename Owner>
int Dispatch(Owner* owner,
             const std::map<std::string, void (Owner::*)(const std::string&, Callback*)>& handlers,
             const char* method,
             const char* args,
             Callback* callback) {
  auto it = handlers.find(method ? method : "");
  if (it == handlers.end()) {
    UnknownMethod(callback);
    return sdk::extension::kCallEnded;
  }
  (owner->*(it->second))(args ? args : "", callback);
  return sdk::extension::kCallEnded;
}

}  // namespace method_answer
