// For tests that start a placeholder extension program through a channel handler: ends the
// program and leaves the handler idle. The beat that finds the program gone restarts it on a
// replacement channel; with no program to start (the caller sees to that) the restart fails
// and turns the separate process off. That is waited for, so the handler's threads read
// nothing more (the program folder variable, say) once this returns, and the replacement
// channel, which no extension opens, is closed so that its queues go.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ceflib/common/ipc/client_handler.h"

namespace ipc_test {

inline void EndExtensionProgram(ipc::ClientHandler* handler) {
  handler->KillExtensionProcess();
  if (!handler->channel())
    return;  // never opened: no beat, no restart
  handler->SetExtensionEnabled(true);
  handler->ResetHeart();
  for (int i = 0; i < 500 && handler->IsExtensionEnabled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(handler->IsExtensionEnabled());
  EXPECT_FALSE(handler->IsHeartBeating());
  if (std::shared_ptr<ipc::ChannelClient> replacement = handler->channel())
    replacement->Uninit();
}

}  // namespace ipc_test
