/*
 * Passes what the extension sinks deliver on to the held bridge. Install registers two lambdas
 * that look the instance up on each call; events then go through the handler table and frames are
 * rebuilt as an engine frame record. The table is read without a lock, while the bridge reference
 * is read and swapped only under mutex_.
 */
#include "pagehost/rtc/vela_callback.h"

#include "ceflib/common/util/events.h"
#include "pagehost/ipc/extension_sinks.h"
#include "pagehost/rtc/vela_bridge.h"

VelaCallback* VelaCallback::GetInstance() {
  // The object is allocated and never deleted, so no destructor runs at process exit while a late
  // frame might still need its mutex.
  static VelaCallback* instance = new VelaCallback();
  return instance;
}

VelaCallback::VelaCallback() {
  InitHandlerMap();
}

void VelaCallback::Install() {
  ipc::ExtensionSinks* sinks = ipc::ExtensionSinks::GetInstance();
  sinks->SetEventSink(ipc::kOwnerVela, [](const std::string& name, const std::string& data) {
    VelaCallback::GetInstance()->OnCallMethod(name, data);
  });
  sinks->SetFrameSink([](const ipc::VideoFrameArgs& f) {
    VelaCallback::GetInstance()->OnVideoFrame(f.name, f.type, f.width, f.height, f.y_stride,
                                              f.u_stride, f.v_stride, f.y, f.u, f.v, f.rotation,
                                              f.render_time);
  });
}

void VelaCallback::SetBridge(CefRefPtr<VelaBridge> bridge) {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
  // released first.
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
  // When a newer bridge is held, nothing changes and |previous| stays empty.
  if (bridge_.get() == bridge)
    previous.swap(bridge_);
}

CefRefPtr<VelaBridge> VelaCallback::bridge() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bridge_;
}

void VelaCallback::OnCallMethod(const std::string& name, const std::string& data) {
  // The lock is not held here: a row reaching the bridge through WithBridge takes mutex_ itself,
  // and a std::mutex must not be locked twice by one thread.
  auto row = handler_map_.find(name);
  if (row == handler_map_.end())
    return;
  row->second(*this, data);
}

void VelaCallback::OnVideoFrame(const std::string& name,
                                int type,
                                int width,
                                int height,
                                int y_stride,
                                int u_stride,
                                int v_stride,
                                const uint8_t* y,
                                const uint8_t* u,
                                const uint8_t* v,
                                int rotation,
                                int64_t render_time) {
  // Filled by position, so the order must match the record's fields. The planes are borrowed, not
  // copied.
  velartc::VideoFrame frame{type,
                            width,
                            height,
                            y_stride,
                            u_stride,
                            v_stride,
                            const_cast<uint8_t*>(y),
                            const_cast<uint8_t*>(u),
                            const_cast<uint8_t*>(v),
                            rotation,
                            render_time};
  // Under the lock: Clear cannot return while a frame is on its way to the bridge, and the
  // bridge's reference is never dropped here.
  std::lock_guard<std::mutex> lock(mutex_);
  if (bridge_)
    bridge_->OnVideoFrame(name.c_str(), &frame);
}
