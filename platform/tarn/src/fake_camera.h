// The fake camera "fake-cam-0": an I420 test pattern at the asked size and rate.
//
// Frame n (counted from 0 since the start, also passed as the frame value) holds, at
// column x and row y: Y = (x + y + n) mod 256, U = (x + n) mod 256, V = (y + n) mod 256,
// where chroma x and y count chroma samples. Strides are the plane widths rounded up to 16
// bytes (padding bytes are 0); the chroma planes hold (height + 1) / 2 rows.
#pragma once

#include "platform/tarn/src/callback_gate.h"
#include "platform/tarn/src/device_thread.h"

namespace tarn {

class FakeCamera {
 public:
  explicit FakeCamera(CallbackGate& gate) : gate_(gate) {}

  static bool ValidFormat(int width, int height, int fps);
  // Starts (or restarts) the capture thread; the format must be valid.
  void Start(int width, int height, int fps);
  // True when a capture was running.
  bool Stop();

 private:
  CallbackGate& gate_;
  DeviceThread thread_;
};

int StrideFor(int width);  // |width| rounded up to 16

}  // namespace tarn
