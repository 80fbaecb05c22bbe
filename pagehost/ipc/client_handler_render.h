// A renderer's own connection to an extension program (one per process), used when the
// page's real-time side runs the engine out of process and the browser does not already
// do so for this renderer. Starts <program folder>/extension with the identifiers this
// renderer got from the browser (kept by the usage report) and its own process id as the
// parent; everything else (heartbeat, restart, giving up) is the base's.
#pragma once

#include <memory>
#include <string>

#include "ceflib/common/ipc/client_handler.h"

namespace ipc {

class ClientHandlerRender : public ClientHandler {
 public:
  static ClientHandlerRender* GetInstance();

 protected:
  bool RunExtensionProcess() override;
  std::string GetExtensionProcessPath() override;
  std::shared_ptr<DataHandle> CreateDataHandle() override;

 private:
  ClientHandlerRender() = default;
};

}  // namespace ipc
