// Video frames to the page: each frame is copied into its stream's slot on the delivering
// thread (local frames through the AI object's effect hook first) and a task on the
// renderer thread delivers the slot's newest frame as "onCaptureVideoFrame" (the local
// camera) or "onRenderVideoFrame" (a remote user, whose id leads the arguments), with the
// planes as array buffers. Local frames also feed hand detection at the configured
// interval while the engine runs in this process; they are cached and posted only while
// the page listens to them or hand detection is on.
#include <cstdint>
#include <string>

#include "ceflib/common/util/events.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_bridge.h"

namespace {

constexpr char kCaptureListener[] = "onCaptureVideoFrame";
constexpr char kRenderListener[] = "onRenderVideoFrame";

// A frame record over the cached planes (read-only use).
velartc::VideoFrame ViewOf(const I420Frame& cached) {
  velartc::VideoFrame view{};
  view.type = cached.tag;
  view.width = cached.width;
  view.height = cached.height;
  view.yStride = cached.yStride;
  view.uStride = cached.uStride;
  view.vStride = cached.vStride;
  view.yBuffer = cached.y.get();
  view.uBuffer = cached.u.get();
  view.vBuffer = cached.v.get();
  view.rotation = cached.further[0];
  view.renderTimeMs = cached.renderTimeMs;
  return view;
}

}  // namespace

CefRefPtr<AIBridge> VelaBridge::ai_bridge() const {
  std::lock_guard<std::mutex> lock(ai_mutex_);
  return ai_bridge_;
}

bool VelaBridge::IsLocalUid(const std::string& uid) const {
  return uid.empty() || uid == local_uid();
}

bool VelaBridge::OnVideoFrame(const char* uid_text, velartc::VideoFrame* frame) {
  if (!frame)
    return true;
  const std::string uid = Text(uid_text);
  const bool local = IsLocalUid(uid);
  if (local) {
    CefRefPtr<AIBridge> ai = wrapper_forwarding_ ? nullptr : ai_bridge();
    if (ai)
      ai->OnVideoFrame(frame);
    // The frame task would deliver to no listener and feed no hand detection.
    if (!capture_listened_ && !(ai && ai->hand_detect()))
      return true;
  }
  std::shared_ptr<VideoFrameSlot> slot = local ? frames_.Local() : frames_.Remote(uid);
  if (!slot->cache.PutFrame(frame))
    return true;
  // One task per burst: it delivers whatever the slot holds when it runs.
  if (slot->pending.exchange(true))
    return true;
  CefRefPtr<VelaBridge> self(this);
  if (!CefPostTask(TID_RENDERER,
                   [self, slot, uid, local] { self->DeliverFrame(slot, uid, local); }))
    slot->pending = false;
  return true;
}

void VelaBridge::OnListenersChanged() {
  auto found = m_listeners.find(kCaptureListener);
  capture_listened_ = found != m_listeners.end() && !found->second.empty();
}

bool VelaBridge::IsFrameWanted(const char* /*uid*/, int /*stream_type*/) {
  return true;
}

void VelaBridge::DeliverFrame(std::shared_ptr<VideoFrameSlot> slot,
                              const std::string& uid,
                              bool local) {
  if (!m_v8Context) {
    slot->pending = false;
    util::SCString("VelaBridge::OnVideoFrameOnRenderThread_fail", "m_v8Context is null");
    return;
  }
  // A remote user who left (or whose slot made room for another) is not delivered.
  if (!local && frames_.Find(uid) != slot) {
    slot->pending = false;
    return;
  }
  slot->cache.SetBusy(true);
  // Frames stored before the busy mark are read below; later ones post a task of their own.
  slot->pending = false;
  const I420Frame* cached = slot->cache.GetFrame();
  if (!cached) {
    slot->cache.SetBusy(false);
    return;
  }
  const velartc::VideoFrame view = ViewOf(*cached);
  if (local && !wrapper_forwarding_) {
    if (CefRefPtr<AIBridge> ai = ai_bridge()) {
      const int64_t now = GetTimestampMs();
      const uint64_t interval = static_cast<uint64_t>(static_cast<int64_t>(GetGestureDetectTime()));
      if (static_cast<uint64_t>(now - last_ai_frame_ms_) > interval) {
        ai->DetectGesture(&view);
        last_ai_frame_ms_ = now;
      }
    }
  }
  const char* listener = local ? kCaptureListener : kRenderListener;
  auto found = m_listeners.find(listener);
  if (found != m_listeners.end() && !found->second.empty()) {
    CefRefPtr<CefV8Context> context = m_v8Context;
    context->Enter();
    CefV8ValueList arguments;
    if (!local)
      arguments.push_back(CefV8Value::CreateString(uid));
    arguments.insert(arguments.end(),
                     {CefV8Value::CreateInt(view.type), CefV8Value::CreateInt(view.width),
                      CefV8Value::CreateInt(view.height), CefV8Value::CreateInt(view.yStride),
                      CefV8Value::CreateInt(view.uStride), CefV8Value::CreateInt(view.vStride),
                      cef_v8value_create_array_buffer2(view.yBuffer, cached->YSize()),
                      cef_v8value_create_array_buffer2(view.uBuffer, cached->USize()),
                      cef_v8value_create_array_buffer2(view.vBuffer, cached->VSize()),
                      CefV8Value::CreateInt(view.rotation),
                      CefV8Value::CreateDouble(static_cast<double>(view.renderTimeMs)),
                      CefV8Value::CreateInt(0)});
    context->Exit();
    Emit(listener, arguments);
  }
  slot->cache.SetBusy(false);
}
