// The record of the calls made on one engine, kept for tests as a JSON array of
// {"op": name, "args": [...], "result": int}: the newest kVelaLoopbackCallLogCalls, since
// an engine lives through a whole lesson and its caller may call it without end.
#pragma once

#include <json/json.h>

#include <deque>
#include <mutex>
#include <string>

#include "velartc/vela_loopback.h"

namespace vela {

class CallLog {
 public:
  void Add(const char* op, Json::Value args, int result);
  std::string Text();

 private:
  std::mutex mutex_;
  std::deque<Json::Value> calls_;  // oldest first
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
