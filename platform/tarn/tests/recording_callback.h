// A device-manager callback for the tests: records what arrives and lets a test hook into
// each operation (to block, or to call back into the manager from tarn's thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarn/device_manager.h"

namespace tarntest {

using Clock = std::chrono::steady_clock;

struct VideoFrame {
  Clock::time_point arrived;
  int width = 0, height = 0, stride_y = 0, stride_u = 0, stride_v = 0;
  int32_t value = 0;
  std::vector<uint8_t> y, u, v;  // stride x rows of each plane
};

struct AudioChunk {
  Clock::time_point arrived;
  int samples = 0, rate = 0, channels = 0, bytes_per_sample = 0;
  std::vector<int16_t> pcm;
};

class RecordingCallback final : public tarn::IDeviceManagerCallback {
 public:
  void OnAudioData(const void* bytes, int samples, int rate, int channels, int bps) override;
  void OnVideoFrame(int first,
                    const uint8_t* y,
                    const uint8_t* u,
                    const uint8_t* v,
                    int strideY,
                    int strideU,
                    int strideV,
                    int width,
                    int height,
                    int32_t frameValue) override;
  void OnDeviceError() override;
  void OnLog(const char* message) override;
  void OnPlayProgress(int32_t ms) override;

  // Waits until |done| holds for the records (checked under the lock after every callback);
  // false after |timeout_ms|.
  bool WaitFor(const std::function<bool(RecordingCallback&)>& done, int timeout_ms = 5000);

  // Records, read under lock() or after the callback was detached.
  std::mutex& lock() { return mutex_; }
  std::vector<VideoFrame> frames;
  std::vector<AudioChunk> chunks;
  std::vector<int32_t> progress;
  std::vector<std::string> logs;
  int errors = 0;
  std::vector<std::thread::id> threads;  // the thread of every call

  // Called after recording, outside the lock, on tarn's thread.
  std::function<void()> on_frame, on_audio, on_progress, on_error;

 private:
  void Recorded(const std::function<void()>& hook);

  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tarntest
