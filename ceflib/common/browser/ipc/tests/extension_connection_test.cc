// The browser's connection with the real extension program: start, heartbeats, losses,
// restarts under new channel names, giving up, and the program's end with its parent.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/os/process.h"
#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "tests/support/bin_path.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/separation_listener.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on what must happen: a loss is seen at the next heartbeat (every 2 s), and a
// sanitised extension's start takes seconds on a busy machine.
constexpr int kSoonMs = 30000;

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using Listener = testsupport::SeparationListener;

class ExtensionConnectionTest : public testing::Test {
 protected:
  ExtensionConnectionTest() {
    std::string bin = testsupport::BinPath("extension");
    env_.Set("PLAT_PROGRAM_DIR", bin.substr(0, bin.rfind('/')));
    home_.dir().MakeDir("crash");
    env_.Set("CHROME_CRASHPAD_PIPE_NAME", CrashFolder());
  }
  ~ExtensionConnectionTest() override {
    // A program the handler still runs logs into this test's HOME: it ends (and is reaped)
    // before the HOME is removed, and without a heartbeat its end is not taken for a loss
    // to restart from. A program that has just answered may not have started the heartbeat
    // yet (its channel is acknowledged first): the heartbeat is stopped once it has, or it
    // would start after the stop and take the kill below for a loss.
    if (Handler()->extension_pid() > 0)
      WaitFor([] { return Handler()->IsHeartBeating(); }, kSoonMs);
    Handler()->StopHeart();
    Handler()->KillExtensionProcess();
  }
  std::string CrashFolder() const { return home_.dir().Path("crash"); }
  static ipc::ClientHandlerBrowser* Handler() { return ipc::ClientHandlerBrowser::GetInstance(); }
  // Kills the running extension with |signal| and waits for a new one under a new name.
  void LoseAndWaitForRestart(int signal, Listener* listener, int crashes_before) {
    std::string name = Handler()->channel_name();
    pid_t pid = Handler()->extension_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal), 0);
    ASSERT_TRUE(WaitFor([&] { return Handler()->channel_name() != name; }, kSoonMs));
    ASSERT_TRUE(
        WaitFor([&] { return Handler()->channel() && Handler()->channel()->acked(); }, kSoonMs));
    EXPECT_NE(Handler()->extension_pid(), pid);
    if (listener) {
      ASSERT_TRUE(WaitFor([&] { return listener->crashes == crashes_before + 1; }, kSoonMs));
    }
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
};

// One browser instance per process: the whole life of a connection in order.
TEST_F(ExtensionConnectionTest, StartsRestartsAndGivesUp) {
  Listener listener;
  ASSERT_TRUE(Handler()->Init());
  Handler()->SetExtensionEnabled(true);
  Handler()->AddDelegate(&listener);
  ASSERT_TRUE(WaitFor([] { return Handler()->channel()->acked(); }, kSoonMs));
  ASSERT_TRUE(WaitFor([] { return Handler()->heartbeats() >= 2; }, kSoonMs));
  EXPECT_TRUE(Handler()->IsExtensionProcessAlive());

  LoseAndWaitForRestart(SIGKILL, &listener, 0);
  // A fault leaves its record in the crash folder and is a loss like any other.
  pid_t faulting = Handler()->extension_pid();
  LoseAndWaitForRestart(SIGSEGV, &listener, 1);
  EXPECT_TRUE(WaitFor(
      [&] {
        return !testsupport::ReadFile(CrashFolder() + "/" + std::to_string(faulting) + ".crash")
                    .empty();
      },
      kSoonMs));
  // The third loss gives the separate process up.
  pid_t pid = Handler()->extension_pid();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return listener.disabled == 1; }, kSoonMs));
  EXPECT_EQ(listener.crashes, 2);
  EXPECT_FALSE(Handler()->IsExtensionEnabled());
  EXPECT_EQ(Handler()->crash_count(), 0);

  // Without a listener every loss restarts.
  ASSERT_TRUE(Handler()->Init());
  Handler()->SetExtensionEnabled(true);
  ASSERT_TRUE(WaitFor([] { return Handler()->channel()->acked(); }, kSoonMs));
  for (int i = 0; i < 3; ++i)
    LoseAndWaitForRestart(SIGKILL, nullptr, 0);
  EXPECT_TRUE(Handler()->IsExtensionEnabled());
  EXPECT_EQ(listener.disabled, 1);
}

TEST_F(ExtensionConnectionTest, EndsWhenItsParentIsKilled) {
  auto peer = testsupport::RawChannelPeer::Create();
  int error = 0;
  auto parent = plat::Process::Spawn("/bin/sleep", {"60"}, &error);
  ASSERT_TRUE(parent);
  auto extension = plat::Process::Spawn(testsupport::BinPath("extension"),
                                        {"--type=extension", "--ipcname=" + peer->name(),
                                         "--parentprocessid=" + std::to_string(parent->pid())},
                                        &error);
  ASSERT_TRUE(extension);
  ASSERT_EQ(peer->ReadServerFrame(8000), std::string("ack", 4));
  ASSERT_TRUE(parent->Kill());
  Clock::time_point killed = Clock::now();
  ASSERT_TRUE(extension->Wait(10000));
  // The extension looks at its parent when its channel has been idle for 4 s; what lies
  // beyond that is room for its exit on a loaded machine.
  EXPECT_LT(Clock::now() - killed, std::chrono::milliseconds(6000));
  EXPECT_EQ(extension->status(), 0);
}

}  // namespace
