// A listener of an extension connection that counts what it is told, for the connection
// tests of the browser and the renderer.
#pragma once

#include <atomic>
#include <functional>

#include "ceflib/common/ipc/client_handler.h"

namespace testsupport {

class SeparationListener : public ipc::ClientHandler::Delegate {
 public:
  void OnSeparationProcessCrash() override {
    ++crashes;
    if (on_crash)
      on_crash();
  }
  void OnDisableSeparationProcess() override { ++disabled; }
  std::atomic<int> crashes{0};
  std::atomic<int> disabled{0};
  // Runs inside each crash notice, on the connection's thread (set before registering).
  std::function<void()> on_crash;
};

}  // namespace testsupport
