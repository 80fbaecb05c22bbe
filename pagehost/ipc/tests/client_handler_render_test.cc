// A renderer's own connection with a real extension program (the echo extension built from
// the real server end, standing in the program folder as "extension"): its command line,
// the acknowledgement, calls and their answers, events and frames, and the losses.
#include "pagehost/ipc/client_handler_render.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/sub_process_use_report.h"
#include "pagehost/ipc/data_dispatch_render.h"
#include "pagehost/ipc/extension_sinks.h"
#include "testing/renderer_fakes.h"
#include "tests/support/bin_path.h"
#include "tests/support/piped_child.h"
#include "tests/support/separation_listener.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> g_answers;

void RecordAnswer(CefRefPtr<CefBaseRefCounted>,
                  CefRefPtr<CefBaseRefCounted>,
                  const std::string& text) {
  g_answers.push_back(text);
}

using Listener = testsupport::SeparationListener;

class ClientHandlerRenderTest : public testing::Test {
 protected:
  ClientHandlerRenderTest() {
    std::filesystem::create_symlink(testsupport::BinPath("echo_extension"),
                                    program_.Path("extension"));
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    env_.Set("TUTORLY_ECHO_SCRIPT",
             program_.WriteFile("script.json",
                                R"({"events":[{"name":"onJoin","data":"{\"room\":1}"}],)"
                                R"("frames":{"user_id":"u1","width":64,"height":36,"count":3}})"));
    ipc::ExtensionSinks::GetInstance()->SetEventSink(
        "vela", [this](const std::string& name, const std::string& data) {
          events_.push_back(name + ":" + data);
        });
    ipc::ExtensionSinks::GetInstance()->SetFrameSink([this](const ipc::VideoFrameArgs& frame) {
      if (frame.name == "u1" && frame.width == 64 && frame.height == 36)
        ++frames_;
    });
  }
  ~ClientHandlerRenderTest() override {
    ipc::ExtensionSinks::GetInstance()->SetEventSink("vela", nullptr);
    ipc::ExtensionSinks::GetInstance()->SetFrameSink(nullptr);
  }
  // Runs renderer tasks until |done| holds or the time is up.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      renderer_.RunUntilIdle();
      if (done())
        return true;
      if (Clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static ipc::ClientHandlerRender* Handler() { return ipc::ClientHandlerRender::GetInstance(); }
  bool Acked() { return Handler()->channel() && Handler()->channel()->acked(); }
  // Sends one call and waits for its answer text.
  std::string Call(const std::string& method, const std::string& args) {
    g_answers.clear();
    ipc::CallbackInfo info;
    info.callback_id =
        ipc::DataDispatchRender::GetInstance()->AddCallback(&RecordAnswer, nullptr, nullptr);
    info.message_name = "msg_extension_call_method";
    Handler()->CallMethod("vela", method, args, info);
    EXPECT_TRUE(WaitFor([] { return !g_answers.empty(); }, 8000)) << method;
    return g_answers.empty() ? std::string() : g_answers.front();
  }
  void Kill(Listener* listener, int crashes_before) {
    std::string name = Handler()->channel_name();
    pid_t pid = Handler()->extension_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    if (crashes_before < 2) {
      ASSERT_TRUE(WaitFor([&] { return listener->crashes == crashes_before + 1; }, 8000));
      ASSERT_TRUE(WaitFor([&] { return Handler()->channel_name() != name && Acked(); }, 8000));
      EXPECT_NE(Handler()->extension_pid(), pid);
    }
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  cefshim::fakes::ScopedRendererThread renderer_;
  std::vector<std::string> events_;
  std::atomic<int> frames_{0};
};

// One handler per process: the whole life of a connection in order.
TEST_F(ClientHandlerRenderTest, StartsAnswersDeliversAndGivesUpAtTheThirdLoss) {
  comm::SubProcessUseReport::GetInstance()->Start(false, 5, "4321", "uuid-render", "renderer");
  Listener listener;
  ASSERT_TRUE(Handler()->Init());
  Handler()->SetExtensionEnabled(true);
  Handler()->AddDelegate(&listener);
  ASSERT_TRUE(WaitFor([this] { return Acked(); }, 8000));

  // The browser's identifiers, the channel, and this renderer as the parent.
  const std::vector<std::string> expected = {program_.Path("extension"),
                                             "--type=extension",
                                             "--ipcname=" + Handler()->channel_name(),
                                             "--ipcuuid=uuid-render",
                                             "--mainprocessid=4321",
                                             "--parentprocessid=" + std::to_string(getpid())};
  EXPECT_EQ(testsupport::ProcessArguments(Handler()->extension_pid()), expected);

  // Arguments that are not JSON travel as a string; errors pass their "msg" like successes.
  EXPECT_EQ(Call("echo", "abc"), "\"abc\"\n");
  EXPECT_EQ(Call("echo", R"({"k":1})"), "{\n\t\"k\" : 1\n}\n");
  EXPECT_EQ(Call("fail", "msg"), "\"msg\"\n");

  // Events reach the real-time side's sink on the renderer thread, frames its frame sink.
  EXPECT_EQ(Call("play", "{}"), "{\n\t\"ret\" : 0\n}\n");
  ASSERT_TRUE(WaitFor([this] { return !events_.empty() && frames_ > 0; }, 8000));
  EXPECT_EQ(events_.front(), "onJoin:{\"room\":1}");

  // Two losses restart under a new channel; the third gives the separate process up.
  Kill(&listener, 0);
  EXPECT_EQ(Call("echo", "2"), "2\n");
  Kill(&listener, 1);
  Kill(&listener, 2);
  ASSERT_TRUE(WaitFor([&] { return listener.disabled == 1; }, 8000));
  EXPECT_EQ(listener.crashes, 2);
  EXPECT_FALSE(Handler()->IsExtensionEnabled());
  EXPECT_EQ(Handler()->crash_count(), 0);
}

}  // namespace
