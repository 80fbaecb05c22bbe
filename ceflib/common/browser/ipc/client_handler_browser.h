// The browser process's connection to the extension program (one per process): starts the
// program from the program folder with the five switches, and sends method calls.
#pragma once

#include <string>

#include "ceflib/common/ipc/call_method_request.h"
#include "ceflib/common/ipc/client_handler.h"

namespace ipc {

class ClientHandlerBrowser : public ClientHandler {
 public:
  static ClientHandlerBrowser* GetInstance();

 protected:
  bool RunExtensionProcess() override;
  std::string GetExtensionProcessPath() override;
  std::shared_ptr<DataHandle> CreateDataHandle() override;

 private:
  ClientHandlerBrowser() = default;
};

}  // namespace ipc
