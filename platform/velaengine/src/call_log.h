// The record of every call made on one engine, kept for tests as a JSON array of
// {"op": name, "args": [...], "result": int}.
#pragma once

#include <json/json.h>

#include <mutex>
#include <string>

namespace vela {

class CallLog {
 public:
  void Add(const char* op, Json::Value args, int result);
  std::string Text();

 private:
  std::mutex mutex_;
  Json::Value calls_{Json::arrayValue};
};

// A text argument as the log keeps it: null stays null.
inline Json::Value LogText(const char* text) {
  return text ? Json::Value(text) : Json::Value();
}

// The argument list of one call.
template <typename... T>
Json::Value LogArgs(const T&... values) {
  Json::Value list(Json::arrayValue);
  (list.append(Json::Value(values)), ...);
  return list;
}

}  // namespace vela
