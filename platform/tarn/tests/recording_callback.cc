/*
 * Copies the arguments of each callback into the record lists under the mutex, together with the
 * calling thread's id. With the mutex released, it then runs the test's hook and wakes the threads
 * blocked in WaitFor. The hook comes before the wake-up, so a hook that blocks also holds back the
 * notification for its own record.
 */
#include "platform/tarn/tests/recording_callback.h"

#include <chrono>

namespace tarntest {

void RecordingCallback::OnAudioData(const void* bytes,
                                    int samples,
                                    int rate,
                                    int channels,
                                    int bps) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int16_t* pcm = static_cast<const int16_t*>(bytes);
    // samples counts per channel: 480 samples of 2 channels copy 960 values.
    chunks.push_back({Clock::now(), samples, rate, channels, bps,
                      std::vector<int16_t>(pcm, pcm + samples * channels)});
    threads.push_back(std::this_thread::get_id());
  }
  Recorded(on_audio);
}

void RecordingCallback::OnVideoFrame(int first,
                                     const uint8_t* y,
                                     const uint8_t* u,
                                     const uint8_t* v,
                                     int strideY,
                                     int strideU,
                                     int strideV,
                                     int width,
                                     int height,
                                     int32_t frameValue) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Rounded up so that an odd height keeps its last chroma row: 5 luma rows give 3.
    int chroma_rows = (height + 1) / 2;
    frames.push_back({Clock::now(), width, height, strideY, strideU, strideV, frameValue,
                      std::vector<uint8_t>(y, y + strideY * height),
                      std::vector<uint8_t>(u, u + strideU * chroma_rows),
                      std::vector<uint8_t>(v, v + strideV * chroma_rows)});
    threads.push_back(std::this_thread::get_id());
  }
  Recorded(on_frame);
}

void RecordingCallback::OnDeviceError() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++errors;
    threads.push_back(std::this_thread::get_id());
  }
  Recorded(on_error);
}

void RecordingCallback::OnLog(const char* message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logs.push_back(message);
    threads.push_back(std::this_thread::get_id());
  }
  Recorded(nullptr);
}

void RecordingCallback::OnPlayProgress(int32_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress.push_back(ms);
    threads.push_back(std::this_thread::get_id());
  }
  Recorded(on_progress);
}

void RecordingCallback::Recorded(const std::function<void()>& hook) {
  // Calling an empty std::function would throw; OnLog passes nullptr and so arrives here with an
  // empty one.
  if (hook)
    hook();
  changed_.notify_all();
}

bool RecordingCallback::WaitFor(const std::function<bool(RecordingCallback&)>& done,
                                int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before the first wait, so records that are already there return at
  // once. It runs with the mutex held and must not take lock() itself.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return done(*this); });
}

}  // namespace tarntest
