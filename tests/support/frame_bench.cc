/*
 * Measures how fast and how late video-sized frames arrive, with a raw message queue as the
 * yardstick. The sender stamps a frame with the time and a sequence number; the receiver hands its
 * Y bytes to a Tally, which turns the stamp into a latency and wakes a sender waiting on last_seq.
 * BenchRawQueue runs both ends in one process, with Measure sending and a thread reading.
 */
#include "tests/support/frame_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "tests/support/raw_channel_peer.h"

namespace testsupport {

namespace bip = boost::interprocess;
using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void StampFrame(uint8_t* y, int64_t seq) {
  int64_t stamp[2] = {NowNs(), seq};
  std::memcpy(y, stamp, sizeof(stamp));
}

void Tally::Add(const uint8_t* y) {
  int64_t stamp[2];
  // Copied, not cast: |y| may be unaligned for int64_t, as at offset 46 in BenchRawQueue.
  std::memcpy(stamp, y, sizeof(stamp));
  std::lock_guard<std::mutex> lock(mutex);
  latencies_ms.push_back((NowNs() - stamp[0]) / 1e6);
  last_seq = stamp[1];
  frames++;
  delivered.notify_all();
}

void Tally::WaitForWindow(int64_t seq) {
  std::unique_lock<std::mutex> lock(mutex);
  // After Reset last_seq is -1, so frames 0 to 3 pass at once and frame 4 waits for frame 0. The
  // time-out keeps a lost frame from blocking the sender for good.
  delivered.wait_for(lock, std::chrono::milliseconds(100),
                     [&] { return seq - last_seq <= kWindow; });
}

void Tally::Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  latencies_ms.clear();
  frames = 0;
  last_seq = -1;
}

void Tally::Print(const char* what) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<double> sorted = latencies_ms;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty())
    return;
  std::printf("%-10s 30 fps: %zu frames, median %.2f ms, p99 %.2f ms\n", what, sorted.size(),
              sorted[sorted.size() / 2],
              sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]);
}

void BenchRawQueue() {
  std::string name = testsupport::NewChannelName() + "raw";
  bip::message_queue::remove(name.c_str());
  // A frame is 345646 bytes, or 85 messages, so 1600 slots hold 18 whole frames.
  bip::message_queue queue(bip::create_only, name.c_str(), 1600, 4096);
  const size_t frame_size =
      44 + 2 + size_t(kBenchWidth) * kBenchHeight + 2 * (kBenchWidth / 2) * kBenchHeight / 2;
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
      // Pieces carry no offset: one sender and one priority keep them in order, so appending
      // rebuilds the frame.
      std::memcpy(assembled.data() + filled, message, size);
      filled += size;
      if (filled == frame_size) {
        tally.Add(assembled.data() + 46);
        filled = 0;
      }
    }
  });
  Measure("raw queue", tally, [&](int64_t seq) {
    StampFrame(frame.data() + 46, seq);
    for (size_t at = 0; at < frame_size; at += 4096)
      queue.send(frame.data() + at, std::min<size_t>(4096, frame_size - at), 0);
  });
  // The reader uses the queue and tally by reference, so it must be joined before they go.
  running = false;
  reader.join();
  bip::message_queue::remove(name.c_str());
}

}  // namespace testsupport
