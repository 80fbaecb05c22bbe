// Shared pieces of the video-frame benchmarks: frames stamped with the sending time and a
// sequence number in their first Y bytes, a tally of delivered frames and latencies, the
// throughput-then-30-fps measurement, and the raw Boost.Interprocess queue loop that every
// frame benchmark prints beside its own figures.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

constexpr int kBenchWidth = 640, kBenchHeight = 360;
constexpr double kThroughputSeconds = 2.0;
constexpr int kPacedFrames = 150;  // 5 s at 30 fps
// Frames in flight while measuring throughput.
constexpr int64_t kWindow = 4;

// Monotonic nanoseconds; the same clock in every process of the machine.
int64_t NowNs();
// Writes the stamp (NowNs, then |seq|) into the first 16 bytes of |y|.
void StampFrame(uint8_t* y, int64_t seq);

// Frames seen by a receiver, and their latencies from the stamp in the first Y bytes.
struct Tally {
  std::mutex mutex;
  std::condition_variable delivered;
  std::vector<double> latencies_ms;
  std::atomic<int> frames{0};
  int64_t last_seq = -1;
  void Add(const uint8_t* y);
  void WaitForWindow(int64_t seq);
  void Reset();
  void Print(const char* what);
};

// Runs |push| (frame sequence number) as fast as frames are delivered, then paced at
// 30 fps, printing both figures.
template <typename Push>
void Measure(const char* what, Tally& tally, Push push) {
  tally.Reset();
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  for (int64_t seq = 0;
       std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kThroughputSeconds);
       ++seq) {
    tally.WaitForWindow(seq);
    push(seq);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("%-10s unthrottled: %.0f frames/s delivered\n", what,
              tally.frames / kThroughputSeconds);
  tally.Reset();
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
  for (int i = 0; i < kPacedFrames; ++i) {
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
    push(i);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tally.Print(what);
}

// The peer: the same bytes in 4096-byte messages through one raw queue with a timed receive.
void BenchRawQueue();

}  // namespace testsupport
