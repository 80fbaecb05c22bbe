// The separation notices: the separate real-time process crashed (the page is told), or
// it was given up (the page is told, and a forwarding wrapper is replaced by the engine in
// this process for good). They come from the render-side channel handler on its own thread,
// or from the browser as process messages; either way they reach the page on the renderer
// thread, after the caller has returned.
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper.h"

void VelaBridge::OnSeparationProcessCrash() {
  OnCrashNotice(true);
}

void VelaBridge::OnDisableSeparationProcess() {
  OnDisableNotice(true);
}

void VelaBridge::OnCrashNotice(bool from_channel) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    Post([this, from_channel] { OnCrashNotice(from_channel); });
    return;
  }
  util::SCString("VelaBridge::OnSeparationProcessCrash", "");
  joined_ = false;
  // The AI object hears the browser's messages itself, but not pagehost's own channel.
  if (CefRefPtr<AIBridge> ai = from_channel ? ai_bridge() : nullptr)
    ai->OnSeparationProcessCrash();
  Emit("onSeparationProcessCrash", {});
}

void VelaBridge::OnDisableNotice(bool from_channel) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    Post([this, from_channel] { OnDisableNotice(from_channel); });
    return;
  }
  util::SCString("VelaBridge::OnDisableSeparationProcess", "");
  joined_ = false;
  SetSeparationProcess(false);
  // Only a forwarding wrapper is replaced: an in-process one may be running this page's
  // class, which a second notice must not end.
  if (!wrapper_ || wrapper_->IsForwarding()) {
    delete wrapper_;
    wrapper_ = new VelaWrapper();
    wrapper_forwarding_ = false;
  }
  ipc::ClientHandlerRender::GetInstance()->RemoveDelegate(this);
  if (CefRefPtr<AIBridge> ai = from_channel ? ai_bridge() : nullptr)
    ai->OnDisableSeparationProcess();
  Emit("onDisableSeparationProcess", {});
}

int VelaBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                         CefProcessId /*source_process*/,
                                         CefRefPtr<CefProcessMessage> message,
                                         bool& handled) {
  const std::string name = message ? message->GetName().ToString() : "";
  if (name == constants::kMsgSeparationProcessCrash)
    OnCrashNotice(false);
  else if (name == constants::kMsgDisableSeparationProcess)
    OnDisableNotice(false);
  handled = true;
  return 0;
}
