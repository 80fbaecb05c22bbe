// The fake speaker "fake-spk-0": plays queued PCM in real time (scaled by TARN_TIME_SCALE)
// and reports the position every 100 ms of sound played.
//
// The position counts the sound played since Start, across every PlayPcm; reports carry
// whole multiples of 100 ms (100, 200, ...). Sounds queue one after the other; a pause
// holds playback and reports until Resume. With TARN_PLAYOUT_FILE set (at Start), every
// byte played is appended to that file.
#pragma once

#include <memory>
#include <mutex>

#include "platform/tarn/src/callback_gate.h"
#include "platform/tarn/src/device_thread.h"

namespace tarn {

class FakeSpeaker {
 public:
  explicit FakeSpeaker(CallbackGate& gate) : gate_(gate) {}

  // Starts (or restarts) playout with an empty queue, position 0, not paused.
  void Start();
  // True when playout was running; the queue is dropped.
  bool Stop();
  // Queues a copy of the samples; false (nothing queued) for bad arguments, a sound over
  // 64 MiB, or when playout is not running.
  bool Play(const void* bytes, int channels, int samples, int bytes_per_sample, int rate);
  void Pause();
  void Resume();

 private:
  struct Session;

  std::shared_ptr<Session> CurrentSession();

  CallbackGate& gate_;
  DeviceThread thread_;
  std::mutex mutex_;
  std::shared_ptr<Session> session_;
};

}  // namespace tarn
