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
#include "tests/support/raw_channel_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace bip = boost::interprocess;

constexpr int kWidth = 640, kHeight = 360;
constexpr double kThroughputSeconds = 2.0;
constexpr int kPacedFrames = 150;  // 5 s at 30 fps

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Frames in flight while measuring throughput: the sender waits for delivery rather than
// making frames that would only replace each other unsent.
constexpr int64_t kWindow = 4;

// Frames seen by a receiver, and their latencies from the stamp (time, then sequence
// number) in the first Y bytes.
struct Tally {
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<double> latencies_ms;
  std::atomic<int> frames{0};
  int64_t last_seq = -1;
  void Add(const uint8_t* y) {
    int64_t stamp[2];
    std::memcpy(stamp, y, sizeof(stamp));
    std::lock_guard<std::mutex> lock(mutex);
    latencies_ms.push_back((NowNs() - stamp[0]) / 1e6);
    last_seq = stamp[1];
    frames++;
    delivered.notify_all();
  }
  void WaitForWindow(int64_t seq) {
    std::unique_lock<std::mutex> lock(mutex);
    delivered.wait_for(lock, std::chrono::milliseconds(100),
                       [&] { return seq - last_seq <= kWindow; });
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    latencies_ms.clear();
    frames = 0;
    last_seq = -1;
  }
  void Print(const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<double> sorted = latencies_ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty())
      return;
    std::printf("%-10s 30 fps: %zu frames, median %.2f ms, p99 %.2f ms\n", what, sorted.size(),
                sorted[sorted.size() / 2],
                sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]);
  }
};

class ClientTally : public ipc::ChannelClient::Delegate {
 public:
  void OnConnectSuccess() override { acked = true; }
  void OnDisconnect() override {}
  void OnReceive(const char* data, int length) override {
    ipc::VideoFrameView view;
    if (ipc::DecodeVideoFrame(reinterpret_cast<const uint8_t*>(data), size_t(length), &view))
      tally.Add(view.y);
  }
  std::atomic<bool> acked{false};
  Tally tally;
};

// Runs |push| (frame sequence number) as fast as frames are delivered, then paced at
// 30 fps, printing both figures.
template <typename Push>
void Measure(const char* what, Tally& tally, Push push) {
  tally.Reset();
  Clock::time_point start = Clock::now();
  for (int64_t seq = 0; Clock::now() - start < std::chrono::duration<double>(kThroughputSeconds);
       ++seq) {
    tally.WaitForWindow(seq);
    push(seq);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("%-10s unthrottled: %.0f frames/s delivered\n", what,
              tally.frames / kThroughputSeconds);
  tally.Reset();
  Clock::time_point next = Clock::now();
  for (int i = 0; i < kPacedFrames; ++i) {
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    push(i);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tally.Print(what);
}

void BenchChannel() {
  ClientTally client_tally;
  ipc::ChannelClient client(testsupport::NewChannelName(), &client_tally);
  if (!client.Init()) {
    std::printf("channel: cannot create the queues\n");
    return;
  }
  ipc::Context* context = ipc::Context::GetInstance();
  auto server = std::make_shared<ipc::ChannelServer>(client.name(), context);
  context->SetChannelServer(server);
  if (!server->Init()) {
    std::printf("channel: the server end cannot open the queues\n");
    return;
  }
  std::thread serve([&] { server->Run(); });
  while (!client_tally.acked)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<uint8_t> y(size_t(kWidth) * kHeight, 16), uv(size_t(kWidth / 2) * kHeight / 2, 128);
  sdk::extension::IExtensionMediaStreamDelegate* media =
      sdk_extension::ExtensionManagerImpl::GetInstance()->GetMediaStreamDelegate();
  Measure("channel", client_tally.tally, [&](int64_t seq) {
    int64_t stamp[2] = {NowNs(), seq};
    std::memcpy(y.data(), stamp, sizeof(stamp));
    velartc::VideoFrame frame{};
    frame.width = kWidth;
    frame.height = kHeight;
    frame.yStride = kWidth;
    frame.uStride = frame.vStride = kWidth / 2;
    frame.yBuffer = y.data();
    frame.uBuffer = frame.vBuffer = uv.data();
    media->PushVideoFrame("u1", frame);
  });
  client.Send(ipc::kEndPacket, sizeof(ipc::kEndPacket), 0);
  serve.join();
  server.reset();
  context->SetChannelServer(nullptr);
  client.Uninit();
}

void BenchRawQueue() {
  std::string name = testsupport::NewChannelName() + "raw";
  bip::message_queue::remove(name.c_str());
  bip::message_queue queue(bip::create_only, name.c_str(), 1600, 4096);
  const size_t frame_size = 44 + 2 + size_t(kWidth) * kHeight + 2 * (kWidth / 2) * kHeight / 2;
  std::vector<uint8_t> frame(frame_size, 16);
  Tally tally;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    std::vector<uint8_t> assembled(frame_size);
    size_t filled = 0;
    uint8_t message[4096];
    while (running) {
      bip::message_queue::size_type size = 0;
      unsigned int priority = 0;
      auto deadline = boost::posix_time::microsec_clock::universal_time() +
                      boost::posix_time::milliseconds(100);
      if (!queue.timed_receive(message, sizeof(message), size, priority, deadline))
        continue;
      std::memcpy(assembled.data() + filled, message, size);
      filled += size;
      if (filled == frame_size) {
        tally.Add(assembled.data() + 46);
        filled = 0;
      }
    }
  });
  Measure("raw queue", tally, [&](int64_t seq) {
    int64_t stamp[2] = {NowNs(), seq};
    std::memcpy(frame.data() + 46, stamp, sizeof(stamp));
    for (size_t at = 0; at < frame_size; at += 4096)
      queue.send(frame.data() + at, std::min<size_t>(4096, frame_size - at), 0);
  });
  running = false;
  reader.join();
  bip::message_queue::remove(name.c_str());
}

}  // namespace

int main() {
  std::printf("640x360 I420 frames (%d bytes each)\n",
              44 + 2 + kWidth * kHeight + 2 * (kWidth / 2) * kHeight / 2);
  BenchRawQueue();
  BenchChannel();
  return 0;
}
