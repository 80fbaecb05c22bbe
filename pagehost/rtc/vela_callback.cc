#include "pagehost/rtc/vela_callback.h"

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/vela_bridge.h"

VelaCallback* VelaCallback::GetInstance() {
  static VelaCallback* instance = new VelaCallback();
  return instance;
}

void VelaCallback::SetBridge(CefRefPtr<VelaBridge> bridge) {
  CefRefPtr<VelaBridge> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous.swap(bridge_);
  bridge_ = bridge;
  // |previous| is dropped after the lock: its last reference may end that bridge.
}

void VelaCallback::Clear(VelaBridge* bridge) {
  util::SCString("VelaCallback::Clear", "");
  CefRefPtr<VelaBridge> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bridge_.get() == bridge)
    previous.swap(bridge_);
}

CefRefPtr<VelaBridge> VelaCallback::bridge() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bridge_;
}
