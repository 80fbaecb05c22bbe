// Video frames of a live class from a second participant to the browser's connection: an
// engine in this process joins the room and pushes 640x360 I420 frames stamped with their
// sending time; the real extension program, driven over the channel, receives them on its
// own engine and sends them on as kind-1 frames, which this process times as they arrive.
// Measured unthrottled and at 30 fps, beside the raw queue loop in the same run.
//   bench_extension_frames        (a Release build with -DTUTORLY_BUILD_BENCH=ON)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/browser/ipc/client_handler_browser.h"
#include "ceflib/common/browser/ipc/data_dispatch_browser.h"
#include "ceflib/common/constants.h"
#include "platform/cefshim/testing/fake_threads.h"
#include "tests/support/frame_bench.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "velartc/vela_loopback.h"

namespace {

using testsupport::kBenchHeight;
using testsupport::kBenchWidth;

constexpr char kSender[] = "bench";

// Frames that reach this process under the sender's uid.
testsupport::Tally g_tally;

void Call(const std::string& method, const std::string& args) {
  ipc::CallbackInfo info;
  static int callback_id = 0;
  info.callback_id = ++callback_id;
  info.message_name = constants::kMsgExtensionCallMethod;
  info.browser_id = 1;
  ipc::ClientHandlerBrowser::GetInstance()->CallMethod("vela", method, args, info);
}

int Run() {
  // Replies are posted to the IO thread; nothing here waits for them.
  cefshim::fakes::FakeThreads threads;
  // The extension program writes its log and records below HOME and the XDG folders: a
  // private HOME keeps them out of the user's own, and goes with them.
  testsupport::TempHome home;
  testsupport::TempDir crash;
  setenv("PLAT_PROGRAM_DIR", TUTORLY_BIN_DIR, 1);
  setenv("CHROME_CRASHPAD_PIPE_NAME", crash.path().c_str(), 1);
  setenv("VELA_LB_NS", ("bench" + std::to_string(getpid())).c_str(), 1);
  // The extension's own camera sends one frame a second, so it hardly competes.
  setenv("VELA_LB_FPS", "1", 1);

  ipc::DataDispatchBrowser::GetInstance()->SetFrameSink([](const ipc::VideoFrameArgs& frame) {
    if (frame.name == kSender && frame.y)
      g_tally.Add(frame.y);
  });
  ipc::ClientHandlerBrowser* handler = ipc::ClientHandlerBrowser::GetInstance();
  // On every way out the program ends before its HOME is removed.
  struct EndProgram {
    ~EndProgram() {
      handler->StopHeart();
      handler->KillExtensionProcess();
    }
    ipc::ClientHandlerBrowser* handler;
  } end_program{handler};
  if (!handler->Init()) {
    std::printf("extension: cannot start the program\n");
    return 1;
  }
  handler->SetExtensionEnabled(true);
  if (!testsupport::PollUntil([&] { return handler->channel()->acked(); }, 10000)) {
    std::printf("extension: no acknowledgement\n");
    return 1;
  }
  Call("initialize", R"({"appId": "bench"})");
  Call("configureEngine", R"({"token": "", "channel": "bench", "uid": "student", "render_id": 1})");
  Call("enableVideo", "{}");
  Call("joinChannel", "{}");

  // This process's engine: the same environment mode (2) as the extension's.
  SetEnvironmentMode(2);
  velartc::IVelaRtcEngineEventHandler events;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("bench", &events);
  if (!engine || engine->configureEngine("", "bench", kSender, "", 0, 1) != 0 ||
      engine->enableVideo() != 0 || engine->enableLocalVideo(false) != 0 ||
      engine->joinChannel("") != 0) {
    std::printf("engine: cannot join\n");
    return 1;
  }

  std::vector<uint8_t> y(size_t(kBenchWidth) * kBenchHeight, 16),
      uv(size_t(kBenchWidth / 2) * kBenchHeight / 2, 128);
  auto push = [&](int64_t seq) {
    testsupport::StampFrame(y.data(), seq);
    velartc::VideoFrame frame{};
    frame.width = kBenchWidth;
    frame.height = kBenchHeight;
    frame.yStride = kBenchWidth;
    frame.uStride = frame.vStride = kBenchWidth / 2;
    frame.yBuffer = y.data();
    frame.uBuffer = frame.vBuffer = uv.data();
    VelaLoopback_PushLocalFrame(engine, &frame);
  };
  // Until the extension has joined and the first frame comes through.
  int64_t warm = 0;
  if (!testsupport::PollUntil(
          [&] {
            push(warm++);
            return g_tally.frames > 0;
          },
          15000)) {
    std::printf("extension: no frame came through\n");
    return 1;
  }
  testsupport::Measure("extension", g_tally, push);

  // The extension goes first, so this engine is the room's last live member and removes
  // the room as it leaves.
  handler->StopHeart();
  handler->KillExtensionProcess();
  DestroyVelaRtcEngine(engine);
  ipc::DataDispatchBrowser::GetInstance()->SetFrameSink(nullptr);
  return 0;
}

}  // namespace

int main() {
  std::printf("640x360 I420 frames, engine -> room -> extension program -> channel\n");
  testsupport::BenchRawQueue();
  return Run();
}
