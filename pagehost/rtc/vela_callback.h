// VelaCallback: the renderer's one receiver of what the separate real-time process sends
// back. It routes to the newest live-class bridge: each new bridge takes the place of the
// one before, and a bridge's release lets go only while it is the one held, so closing one
// page does not silence another page's class.
//
// Threads: any; the held bridge is swapped under a lock.
#pragma once

#include <mutex>

#include "include/cef_base.h"

class VelaBridge;

class VelaCallback {
 public:
  // The process's one instance, made on the first call and never destroyed.
  static VelaCallback* GetInstance();

  // From now on events go to |bridge|.
  void SetBridge(CefRefPtr<VelaBridge> bridge);
  // Lets go of |bridge| when it is the one held; logs "VelaCallback::Clear".
  void Clear(VelaBridge* bridge);
  CefRefPtr<VelaBridge> bridge() const;

 private:
  VelaCallback() = default;

  mutable std::mutex mutex_;
  CefRefPtr<VelaBridge> bridge_;  // under mutex_
};
