// The "CallMethod" request that a client end (the browser's or a renderer's connection)
// sends to the extension program, and the callback information the answer carries back.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

namespace ipc {

struct CallbackInfo {
  int32_t callback_id = 0;
  std::string message_name;
  int32_t browser_id = 0;
};

// The "callback_info" object of a request.
Json::Value MakeCallbackInfo(const CallbackInfo& info);
// The "CallMethod" request text: styled JSON with its closing newline. The argument text
// goes under "args" as JSON when it parses (comments allowed), else as a string.
std::string BuildCallMethodRequest(const std::string& extension_id,
                                   const std::string& method,
                                   const std::string& args,
                                   const CallbackInfo& info);

}  // namespace ipc
