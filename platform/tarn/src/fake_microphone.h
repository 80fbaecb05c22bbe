// The fake microphone "fake-mic-0": 10 ms chunks of 48 kHz mono signed 16-bit samples.
// TARN_FAKE_MIC (read at start) chooses silence, a 440 Hz sine at half of full scale, or a
// 1 kHz square wave at full scale (+32767 / -32767).
#pragma once

#include "platform/tarn/src/callback_gate.h"
#include "platform/tarn/src/device_thread.h"

namespace tarn {

constexpr int kMicRate = 48000;
constexpr int kMicChunkSamples = kMicRate / 100;

class FakeMicrophone {
 public:
  explicit FakeMicrophone(CallbackGate& gate) : gate_(gate) {}

  void Start();  // starts or restarts
  bool Stop();   // true when it was recording

 private:
  CallbackGate& gate_;
  DeviceThread thread_;
};

}  // namespace tarn
