// 640x360 I420 video frames from a real extension process (the echo extension, started by
// the renderer's own connection) to DataDispatchRender::OnVideoFrame: frames per second
// unthrottled, and latency at 30 fps, beside a raw Boost.Interprocess queue moving the same
// bytes in the same run. Run from a Release build: bench/bench_pagehost_frames.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "ceflib/common/ipc/data_dispatch.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/ipc/extension_sinks.h"
#include "tests/support/bin_path.h"
#include "tests/support/frame_bench.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

std::string PlayArgs(int count, int fps) {
  return R"({"frames":{"user_id":"u1","width":)" + std::to_string(testsupport::kBenchWidth) +
         R"(,"height":)" + std::to_string(testsupport::kBenchHeight) + R"(,"count":)" +
         std::to_string(count) + R"(,"fps":)" + std::to_string(fps) + R"(,"stamp":true}})";
}

void BenchPagehost() {
  testsupport::TempDir program;
  std::filesystem::create_symlink(testsupport::BinPath("echo_extension"),
                                  program.Path("extension"));
  setenv("PLAT_PROGRAM_DIR", program.path().c_str(), 1);

  testsupport::Tally tally;
  std::atomic<int64_t> first_ns{0}, last_ns{0};
  ipc::ExtensionSinks::GetInstance()->SetFrameSink([&](const ipc::VideoFrameArgs& frame) {
    int64_t now = testsupport::NowNs();
    int64_t expected = 0;
    first_ns.compare_exchange_strong(expected, now);
    last_ns = now;
    tally.Add(frame.y);
  });
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  if (!handler->Init() ||
      !testsupport::PollUntil([&] { return handler->channel() && handler->channel()->acked(); },
                              8000)) {
    std::printf("pagehost: the echo extension did not start (%s)\n",
                testsupport::BinPath("echo_extension").c_str());
    return;
  }
  handler->SetExtensionEnabled(true);
  ipc::CallbackInfo info;
  info.message_name = "msg_extension_call_method";

  // Offered far above what the channel moves (2 s at 2000 frames/s): while the channel is
  // busy the newest frame replaces one not yet sent, so this counts frames delivered.
  const int kBurst = 4000;
  handler->CallMethod("vela", "play", PlayArgs(kBurst, 2000), info);
  testsupport::PollUntil([&] { return tally.last_seq == kBurst - 1; }, 20000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double seconds = (last_ns - first_ns) / 1e9;
  std::printf("%-10s unthrottled: %.0f frames/s delivered (%d of %d)\n", "pagehost",
              seconds > 0 ? tally.frames / seconds : 0.0, tally.frames.load(), kBurst);

  tally.Reset();
  handler->CallMethod("vela", "play", PlayArgs(testsupport::kPacedFrames, 30), info);
  testsupport::PollUntil([&] { return tally.last_seq == testsupport::kPacedFrames - 1; },
                         testsupport::kPacedFrames * 34 + 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tally.Print("pagehost");
  ipc::ExtensionSinks::GetInstance()->SetFrameSink(nullptr);
  handler->KillExtensionProcess();
}

}  // namespace

int main() {
  std::printf("640x360 I420 frames; goal: 30 fps at 5 ms or less\n");
  testsupport::BenchRawQueue();
  BenchPagehost();
  std::fflush(stdout);
  // The connection is a process-wide singleton kept until exit.
  _exit(0);
}
