// The AI object's life (construction, release, destruction), the browser's messages and
// the separation notices, and the sticker answers.
#include "pagehost/ai/ai_bridge.h"

#include "ceflib/common/config_cloud.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "include/wrapper/cef_helpers.h"
#include "pagehost/ai/ai_callback.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/pagehost_services.h"

const std::vector<std::string>& AIBridge::GestureLabels() {
  // The position in the list is the gesture id, counted from 0: 6 is "thumb_up" and 11 is "fist".
  // A name put in the middle would shift the ids after it.
  static const std::vector<std::string> labels = {
      "heart_a",         "heart_b",          "heart_c", "heart_d", "ok",        "hand_open",
      "thumb_up",        "thumb_down",       "rock",    "namaste", "palm_up",   "fist",
      "index_finger_up", "double_finger_up", "victory", "big_v",   "phonecall", "beg",
      "thanks",          "unknown",          "cabbage"};
  return labels;
}

bool AIBridge::SeparateMode() {
  return IsSeparationProcess() || ipc::ClientHandlerRender::GetInstance()->IsExtensionEnabled();
}

size_t AIBridge::waiting_sticker_answers() const {
  size_t waiting = 0;
  for (const BridgeCallbackRegistry& registry : registries_)
    waiting += registry.size();
  return waiting;
}

AIBridge::AIBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

AIBridge::~AIBridge() {
  // No hook can run any more (nobody holds the bridge), but the buffers and the wrapper go
  // under the lock all the same.
  std::lock_guard<std::mutex> lock(hook_mutex_);
  wrapper_.reset();
  effect_pass_.Free();
}

void AIBridge::RegisterMethods(CefRefPtr<CefV8Value> object) {
  CEF_REQUIRE_RENDERER_THREAD();
  MountMethods(object, Methods());
}

bool AIBridge::Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) {
  CEF_REQUIRE_RENDERER_THREAD();
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

void AIBridge::ReplaceWrapper(std::unique_ptr<AIWrapperBase> wrapper) {
  // Declared outside the locked block, so the previous wrapper is destroyed after the lock is
  // released and its destructor does not hold up a frame waiting in the hook.
  std::unique_ptr<AIWrapperBase> old;
  {
    std::lock_guard<std::mutex> lock(hook_mutex_);
    old.swap(wrapper_);
    wrapper_ = std::move(wrapper);
  }
}

size_t AIBridge::effect_buffer_size() const {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  return effect_pass_.size();
}

void AIBridge::Release() {
  CEF_REQUIRE_RENDERER_THREAD();
  if (wrapper_)
    wrapper_->orrery_effect_destroy();
  // Detached while the context is still there; BaseBridge::Release comes last.
  AICallback::GetInstance()->clear(this);
  stopProcess();
  BaseBridge::Release();
}

void AIBridge::stopProcess() {
  util::SCString("AIBridge::stopProcess", "");
  if (wrapper_)
    wrapper_->orrery_effect_destroy();
  {
    // The hook lock has its own scope, so it is released before the hand lock is taken and the two
    // are not nested.
    std::lock_guard<std::mutex> lock(hook_mutex_);
    effect_pass_.Free();
  }
  std::lock_guard<std::mutex> lock(hand_mutex_);
  // The flag is cleared together with the destroy, so a second stopProcess, or one after
  // "disableGesture", does not destroy hand detection again.
  if (ConfigCloud::GetInstance()->GetEnableGesture() && hand_detect_ && wrapper_) {
    wrapper_->orrery_hand_destroy();
    hand_detect_ = false;
  }
}

// With the flags down, the next "enable..." call from the page is no longer taken for a repeat and
// reaches the wrapper again.
void AIBridge::ClearFlags() {
  hand_detect_ = false;
  beauty_ = false;
  white_filter_ = false;
}

void AIBridge::OnSeparationProcessCrash() {
  CEF_REQUIRE_RENDERER_THREAD();
  util::SCString("AIBridge::OnSeparationProcessCrash", "");
  // The wrapper is kept and gets no destroy calls here.
  ClearFlags();
}

void AIBridge::OnDisableSeparationProcess() {
  CEF_REQUIRE_RENDERER_THREAD();
  util::SCString("AIBridge::OnDisableSeparationProcess", "");
  ClearFlags();
  SetSeparationProcess(false);
  // With no wrapper left, the next "enableGesture" makes a new one by the mode it finds then.
  ReplaceWrapper(nullptr);
}

int AIBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                       CefProcessId /*source_process*/,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  // A null message gets an empty name, matches neither notice and still counts as handled.
  const std::string name = message ? message->GetName().ToString() : "";
  if (name == constants::kMsgSeparationProcessCrash)
    OnSeparationProcessCrash();
  else if (name == constants::kMsgDisableSeparationProcess)
    OnDisableSeparationProcess();
  handled = true;
  return 0;
}

void AIBridge::CallPage(CefRefPtr<CefV8Value> callback, const CefV8ValueList& values) {
  // The local reference keeps the context alive until Exit, whatever the page function does
  // meanwhile.
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!callback || !context)
    return;
  context->Enter();
  // With no object given, the function runs with the context's global object as its this.
  callback->ExecuteFunction(nullptr, values);
  context->Exit();
}

void AIBridge::Answer(Registry which, int callback_id, const CefV8ValueList& values) {
  // The function is taken out even when the context is gone, so an answer that comes too late
  // still empties its slot.
  CefRefPtr<CefV8Value> callback = registry(which).Take(callback_id);
  if (callback && m_v8Context)
    CallPage(callback, values);
}

void AIBridge::OnInfoStickerAdded(int sticker, int callback_id) {
  // The V8 value is made inside the task, because V8 values may only be created on the renderer
  // thread. The same holds for the answers below; each must name the registry its getter stored
  // the page function in.
  OnRendererThread([this, sticker, callback_id] {
    Answer(Registry::kAdded, callback_id, {CefV8Value::CreateInt(sticker)});
  });
}

void AIBridge::OnInfoStickerBoundingBox(double left,
                                        double top,
                                        double right,
                                        double bottom,
                                        int callback_id) {
  OnRendererThread([this, left, top, right, bottom, callback_id] {
    // Left, top, right, bottom: the order in which the page function also gets them in process.
    Answer(Registry::kBox, callback_id,
           {CefV8Value::CreateDouble(left), CefV8Value::CreateDouble(top),
            CefV8Value::CreateDouble(right), CefV8Value::CreateDouble(bottom)});
  });
}

void AIBridge::OnInfoStickerScale(double x, double y, int callback_id) {
  OnRendererThread([this, x, y, callback_id] {
    Answer(Registry::kScale, callback_id,
           {CefV8Value::CreateDouble(x), CefV8Value::CreateDouble(y)});
  });
}

void AIBridge::OnInfoStickerPosition(double x, double y, int callback_id) {
  OnRendererThread([this, x, y, callback_id] {
    Answer(Registry::kPosition, callback_id,
           {CefV8Value::CreateDouble(x), CefV8Value::CreateDouble(y)});
  });
}

void AIBridge::OnInfoStickerZOrder(int z, int callback_id) {
  OnRendererThread([this, z, callback_id] {
    Answer(Registry::kZOrder, callback_id, {CefV8Value::CreateInt(z)});
  });
}

void AIBridge::OnInfoStickerRotation(double angle, int callback_id) {
  OnRendererThread([this, angle, callback_id] {
    Answer(Registry::kRotation, callback_id, {CefV8Value::CreateDouble(angle)});
  });
}

CefRefPtr<BaseBridge> MakeAIBridge(CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefV8Value> object) {
  CefRefPtr<AIBridge> bridge = new AIBridge(context, browser);
  bridge->RegisterMethods(object);
  // The returned pointer takes its own reference before the local one is dropped, so the bridge
  // survives the return.
  return bridge.get();
}
