// The one path from tarn's threads to the registered callback object.
//
// Set() replaces the callback and returns only once no other thread is still inside a call
// to an earlier callback, so the caller may free that object as soon as Set(nullptr)
// returns. A call in progress on the calling thread itself (Set from inside a callback) is
// not waited for. No lock is held while a callback runs, so callbacks may call back into
// the device manager.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tarn/device_manager.h"

namespace tarn {

class CallbackGate {
 public:
  void Set(IDeviceManagerCallback* callback);

  // Calls |call|(callback) when a callback is set; does nothing otherwise.
  template <typename Call>
  void Invoke(Call&& call) {
    IDeviceManagerCallback* callback = Enter();
    if (!callback)
      return;
    struct Leaver {
      CallbackGate* gate;
      ~Leaver() { gate->Leave(); }
    } leaver{this};
    call(*callback);
  }

 private:
  struct Visit {
    uint64_t generation;
    std::thread::id thread;
  };

  IDeviceManagerCallback* Enter();
  void Leave();
  bool OthersInsideBefore(uint64_t generation) const;

  std::mutex mutex_;
  std::condition_variable left_;
  IDeviceManagerCallback* callback_ = nullptr;
  uint64_t generation_ = 0;  // raised by every change of callback
  std::vector<Visit> inside_;
};

}  // namespace tarn
