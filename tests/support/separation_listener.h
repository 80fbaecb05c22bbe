// A listener of an extension connection that counts what it is told, for the connection
// tests of the browser and the renderer.
#pragma once

#include <atomic>

#include "ceflib/common/ipc/client_handler.h"

namespace testsupport {

class SeparationListener : public ipc::ClientHandler::Delegate {
 public:
  void OnSeparationProcessCrash() override { ++crashes; }
  void OnDisableSeparationProcess() override { ++disabled; }
  std::atomic<int> crashes{0};
  std::atomic<int> disabled{0};
};

}  // namespace testsupport
