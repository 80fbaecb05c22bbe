// One thread of a fake device. Stop() asks the body to return and waits for it, except when
// it is called on that very thread (from inside a callback): then the thread is left to
// finish by itself, so a callback may stop or restart its own device without deadlock.
// Start and Stop may be called from any thread; no lock is held while waiting.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/tarn/src/stop_signal.h"

namespace tarn {

class DeviceThread {
 public:
  using Body = std::function<void(StopSignal& stop)>;

  DeviceThread() = default;
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Stops a running body, then runs |body| on a new thread named |name| (at most 15
  // characters). The body returns once |stop| is raised.
  void Start(const std::string& name, Body body);
  // Raises the stop signal and joins the thread (or detaches it when called on it). True
  // when a thread was running.
  bool Stop();

 private:
  // Raises |stop| and joins |thread| (detaches it when it is the calling thread).
  static bool Finish(std::thread& thread, StopSignal* stop);

  std::mutex mutex_;
  std::thread thread_;
  std::shared_ptr<StopSignal> stop_;
};

}  // namespace tarn
