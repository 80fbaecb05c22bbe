// The browser process's connection to the extension program (one per process): starts the
// program from the program folder with the five switches, and sends method calls.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "ceflib/common/ipc/client_handler.h"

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

class ClientHandlerBrowser : public ClientHandler {
 public:
  static ClientHandlerBrowser* GetInstance();

  // Sends one request; nothing without a channel.
  void CallMethod(const std::string& extension_id,
                  const std::string& method,
                  const std::string& args,
                  const CallbackInfo& info);

 protected:
  bool RunExtensionProcess() override;
  std::string GetExtensionProcessPath() override;
  std::shared_ptr<DataHandle> CreateDataHandle() override;

 private:
  ClientHandlerBrowser() = default;
};

}  // namespace ipc
