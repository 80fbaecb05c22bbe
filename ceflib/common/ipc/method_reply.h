// The extension's answer to a "CallMethod" request, as both client ends read it: a JSON
// object whose "function" is "OnMethodSucceed" or "OnMethodError", with the answer under
// "msg", the request's "callback_info" and, for errors, an "error" code.
#pragma once

#include <string>

#include <json/json.h>

#include "ceflib/common/ipc/call_method_request.h"

namespace ipc {

class DataDispatch;

struct MethodReply {
  CallbackInfo info;
  // "msg" written back as styled JSON text (with its closing newline).
  std::string text;
  // "error" when it is an integer, else 0 (always 0 for a success).
  int error_code = 0;
  bool error_is_int = false;
};

// Parses |text| and hands the object to |dispatch|'s OnMethodError or OnMethodSucceed;
// anything else (not JSON, not an object, no string "function", another function) is
// dropped. True when it was handed on.
bool RouteMethodReply(const std::string& text, DataDispatch* dispatch);

// A "callback_info" object with an int "callback_id", a string "message_name" and an int
// "browser_id".
bool IsValidCallbackInfo(const Json::Value& info);

// Reads a routed reply: false when "msg" or "callback_info" is missing or null, when
// "callback_info" is not valid, or (errors) when "error" is missing or null.
bool ReadMethodReply(const Json::Value& reply, bool error, MethodReply* out);

}  // namespace ipc
