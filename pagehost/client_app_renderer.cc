/*
 * Page objects live here from context creation to context release. The settings stored when the
 * render thread starts are passed to each new bridge, which is mounted on the context's global
 * object and filed under its frame's id. Release looks the bridge up by that id and compares
 * contexts before letting it go, while process messages either go to a dedicated handler or are
 * offered to every filed bridge. The map therefore decides both which bridges hear messages and
 * which are still to be released.
 */
#include "pagehost/client_app_renderer.h"

#include <unistd.h>

#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/page_view.h"
#include "include/cef_frame.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/process_hooks.h"

namespace client {

namespace {

// Gives the %p conversions below the void pointer they expect, since a variadic call does not
// convert a typed pointer by itself. Null passes through unchanged.
const void* Address(const void* p) {
  return p;
}

}  // namespace

ClientAppRenderer::ClientAppRenderer() {
  util::SC("render_start", std::to_string(::getpid()).c_str(), true);
}

void ClientAppRenderer::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // Both index 0 and index 1 are read below, so a list of one element is ignored as a whole and
  // cloud_settings_ stays empty.
  if (!extra_info || extra_info->GetSize() <= 1)
    return;
  cloud_settings_ = extra_info->GetString(0).ToString();
  SetSeparationProcess(extra_info->GetBool(1));
}

void ClientAppRenderer::OnWebKitInitialized() {
  util::DebugPrint("OnWebKitInitialized");
  util::SetCrashKeys();
}

void ClientAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefDictionaryValue> extra_info) {
  util::DebugPrint("OnBrowserCreated browser=%p", Address(browser.get()));
}

void ClientAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  util::DebugPrint("OnBrowserDestroyed browser=%p", Address(browser.get()));
}

void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
  util::DebugPrint("onContextCreated browser=%p frame=%p context%p", Address(browser.get()),
                   Address(frame.get()), Address(context.get()));
  if (!frame || !context)
    return;
  const std::string url = frame->GetURL().ToString();
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  CefRefPtr<JSBridge> bridge = new JSBridge(context, browser);
  // Set before registerAll, so the bridge already holds the settings once script can reach it
  // through the global object. A bridge keeps what it was given here; nothing in this class passes
  // it later settings.
  bridge->SetCloudSettings(cloud_settings_);
  bridge->registerAll(global);
  const int64_t frame_id = frame->GetIdentifier();
  auto old = page_objects_.find(frame_id);
  if (old != page_objects_.end() && old->second && old->second->context()) {
    // The frame's earlier context was never reported released; its page object would
    // otherwise stay live with nothing left to release it.
    old->second->Release();
  }
  // From here the frame id stands for the new context only. If context A is replaced by B under
  // one id, a late release of A finds B's bridge, fails the IsSame test and leaves it mounted.
  page_objects_[frame_id] = bridge;
  util::SC("render_OnContextCreated", url.c_str(), true);
}

void ClientAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
  util::DebugPrint("ClientAppRenderer::OnContextReleased browser=%p frame=%p context%p",
                   Address(browser.get()), Address(frame.get()), Address(context.get()));
  if (!frame)
    return;
  util::SC("render_OnContextReleased", frame->GetURL().ToString().c_str(), true);
  auto it = page_objects_.find(frame->GetIdentifier());
  if (it == page_objects_.end())
    return;
  // This reference keeps the bridge alive after its map entry is erased. When either context is
  // null no comparison is possible, and the entry is released on the frame id alone.
  CefRefPtr<JSBridge> bridge = it->second;
  // Only the page object of the released context goes: a frame's newer context may
  // already have its own.
  if (bridge && bridge->context() && context && !bridge->context()->IsSame(context))
    return;
  // Erased before Release(), so a lookup or message that arrives while the bridge is being
  // released no longer finds it.
  page_objects_.erase(it);
  if (bridge)
    bridge->Release();
}

void ClientAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context,
                                            CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stack_trace) {
  const std::string text = exception ? exception->GetMessage().ToString() : std::string();
  util::DebugPrint("OnUncaughtException %s", text.c_str());
}

bool ClientAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                                 CefRefPtr<CefFrame> frame,
                                                 CefProcessId source_process,
                                                 CefRefPtr<CefProcessMessage> message) {
  // Becomes true only if a bridge sets it: the reload and both extension branches leave it false,
  // so those messages are reported as not handled even though they were acted on.
  bool handled = false;
  if (!message)
    return handled;
  const std::string name = message->GetName().ToString();
  if (name == constants::kMsgReloadConfig) {
    onMsgReloadConfig(browser, source_process, message, handled);
  } else if (name == constants::kMsgExtensionCallMethod) {
    pagehost_hooks::RelayCallMethodReply(browser, message);
  } else if (name == constants::kMsgExtensionEventData) {
    pagehost_hooks::RelayExtensionEventData(browser, message);
  } else {
    // A copy: a bridge may cause contexts to come or go while it handles the message.
    const std::map<int64_t, CefRefPtr<JSBridge>> objects = page_objects_;
    // The loop does not stop once handled is true; later bridges receive the same flag with
    // whatever value earlier ones left in it. The copied references also keep each bridge alive if
    // its frame's entry is erased meanwhile.
    for (const auto& entry : objects) {
      if (entry.second)
        entry.second->OnProcessMessageReceived(browser, source_process, message, handled);
    }
  }
  return handled;
}

void ClientAppRenderer::onMsgReloadConfig(CefRefPtr<CefBrowser> browser,
                                          CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message,
                                          bool& handled) {
  ReloadConfig();
  util::SC("render_onMsgReloadConfig", "", true);
}

CefRefPtr<JSBridge> ClientAppRenderer::page_object(int64_t frame_id) const {
  // Uses find rather than operator[], which would add an empty entry for an unknown frame and
  // raise page_object_count().
  auto it = page_objects_.find(frame_id);
  return it == page_objects_.end() ? nullptr : it->second;
}

}  // namespace client
