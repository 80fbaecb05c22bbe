// The receiver of the network monitor's connectivity notices and of the speed test's
// reports. The network bridge implements it; both services may call it on any thread.
#pragma once

#include <cstdint>

class NetStateChangeCallback {
 public:
  virtual ~NetStateChangeCallback() = default;
  // state 0: connected to the internet; 1: not connected.
  virtual void OnNetStateChange(int32_t state) = 0;
  // Speed-test figures in MiB per second; done is true on the last report of a test.
  virtual void OnSpeedTestResult(bool done, double max, double min, double average) = 0;
};
