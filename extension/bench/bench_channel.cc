// Throughput and latency of 640x360 I420 video frames over the extension channel (the
// extension's media-stream delegate to the client's delegate, both ends in this process),
// beside a raw Boost.Interprocess message_queue loop moving the same bytes in 4096-byte
// messages with a timed receive, measured in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "ceflib/common/ipc/channel_client.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "extension/ipc/context.h"
#include "extension/sdk/extension_manager_impl.h"
#include "tests/support/frame_bench.h"
#include "tests/support/raw_channel_peer.h"

namespace {

using testsupport::kBenchHeight;
using testsupport::kBenchWidth;
using testsupport::Measure;
using testsupport::Tally;

// Counts only payloads that decode as a video frame. The flag is atomic because OnConnectSuccess
// sets it while BenchChannel polls it from its own thread.
class ClientTally : public ipc::ChannelClient::Delegate {
 public:
  void OnConnectSuccess(ipc::ChannelClient*) override { acked = true; }
  void OnDisconnect(ipc::ChannelClient*) override {}
  void OnReceive(const char* data, int length) override {
    ipc::VideoFrameView view;
    if (ipc::DecodeVideoFrame(reinterpret_cast<const uint8_t*>(data), size_t(length), &view))
      tally.Add(view.y);
  }
  std::atomic<bool> acked{false};
  Tally tally;
};

void BenchChannel() {
  ClientTally client_tally;
  ipc::ChannelClient client(testsupport::NewChannelName(), &client_tally);
  if (!client.Init()) {
    std::printf("channel: cannot create the queues\n");
    return;
  }
  ipc::Context* context = ipc::Context::GetInstance();
  // The server opens queues by the client's name, so the client's Init has to create them before
  // the server's Init runs.
  auto server = std::make_shared<ipc::ChannelServer>(client.name(), context);
  context->SetChannelServer(server);
  if (!server->Init()) {
    std::printf("channel: the server end cannot open the queues\n");
    return;
  }
  // Run blocks in Receive until the channel stops, so it gets its own thread while this one pushes
  // frames.
  std::thread serve([&] { server->Run(); });
  while (!client_tally.acked)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // At 640x360 luma takes 230400 bytes; one buffer of 57600 bytes serves as both the U and the V
  // plane.
  std::vector<uint8_t> y(size_t(kBenchWidth) * kBenchHeight, 16),
      uv(size_t(kBenchWidth / 2) * kBenchHeight / 2, 128);
  sdk::extension::IExtensionMediaStreamDelegate* media =
      sdk_extension::ExtensionManagerImpl::GetInstance()->GetMediaStreamDelegate();
  Measure("channel", client_tally.tally, [&](int64_t seq) {
    testsupport::StampFrame(y.data(), seq);
    velartc::VideoFrame frame{};
    frame.width = kBenchWidth;
    frame.height = kBenchHeight;
    frame.yStride = kBenchWidth;
    frame.uStride = frame.vStride = kBenchWidth / 2;
    frame.yBuffer = y.data();
    frame.uBuffer = frame.vBuffer = uv.data();
    media->PushVideoFrame("u1", frame);
  });
  // The end packet makes Receive stop the server and Run return. No parent check was passed, so
  // silence alone would never end it and the join would hang.
  client.Send(ipc::kEndPacket, sizeof(ipc::kEndPacket), 0);
  serve.join();
  // With the local reference gone first, the context's is the one given up next, so the server's
  // threads are joined before the client is taken down.
  server.reset();
  context->SetChannelServer(nullptr);
  client.Uninit();
}

}  // namespace

int main() {
  // The planes come to 230400 + 115200 = 345600 bytes, so the printed size is 345646.
  std::printf("640x360 I420 frames (%d bytes each)\n",
              44 + 2 + kBenchWidth * kBenchHeight + 2 * (kBenchWidth / 2) * kBenchHeight / 2);
  testsupport::BenchRawQueue();
  BenchChannel();
  return 0;
}
