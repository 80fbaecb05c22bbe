/*
 * Turns decoded extension traffic into process messages for the renderers. A reply text goes
 * through RouteMethodReply, which comes back into OnMethodSucceed or OnMethodError; both end in
 * SendReply, which checks the fields and looks up the target browser. Events need no lookup and go
 * to the whole set. The browser set and the frame sink have separate locks, so setting or reading
 * the sink never waits for a round of sends.
 */
#include "ceflib/common/browser/ipc/data_dispatch_browser.h"

#include <cstring>

#include "ceflib/common/constants.h"
#include "ceflib/common/ipc/method_reply.h"
#include "ceflib/common/util/events.h"
#include "include/cef_ems_provider_manager.h"
#include "include/cef_process_message.h"

namespace ipc {

namespace {

constexpr char kFrameOwner[] = "vela";
constexpr float kFrameRate = 15.0f;

void EngineFrameSink(const VideoFrameArgs& f) {
  // The 4 is the length of kFrameOwner, passed beside it just as the name's size follows the name;
  // the two must change together.
  cef_ems_provider_manager_onincomingcapturedi420data(
      kFrameOwner, 4, f.name.c_str(), static_cast<int>(f.name.size()), f.y, f.u, f.v, f.y_stride,
      f.u_stride, f.v_stride, f.width, f.height, kFrameRate, f.rotation, f.render_time, 0);
}

}  // namespace

DataDispatchBrowser* DataDispatchBrowser::GetInstance() {
  // Allocated once and never deleted, so threads still running at process exit find a live object.
  static DataDispatchBrowser* instance = new DataDispatchBrowser();
  return instance;
}

void DataDispatchBrowser::AddBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The map's reference keeps the browser alive until RemoveBrowser; adding the same object twice
  // leaves one entry.
  browsers_[browser.get()] = browser;
}

void DataDispatchBrowser::RemoveBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    // Matches by identifier and not by the pointer key, so another object that stands for the same
    // browser also removes the entry.
    if (it->second->GetIdentifier() == browser->GetIdentifier()) {
      browsers_.erase(it);
      return;
    }
  }
}

void DataDispatchBrowser::OnExtensionEvent(const std::string& extension_id,
                                           const std::string& name,
                                           const std::string& data) {
  // Held during the sends, so the set cannot change under the loop; the mutex is not recursive, so
  // a send must not lead back into AddBrowser or RemoveBrowser on this thread.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : browsers_) {
    // Made anew for each browser, since CEF takes over a message's contents when it is sent.
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(constants::kMsgExtensionEventData);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetString(0, extension_id);
    args->SetString(1, name);
    args->SetString(2, data);
    util::SendProcessMessage(entry.second, PID_RENDERER, message);
  }
}

void DataDispatchBrowser::SetFrameSink(FrameSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  sink_ = std::move(sink);
}

void DataDispatchBrowser::OnVideoFrame(const VideoFrameArgs& frame) {
  if (frame.width < 1 || frame.height < 1)
    return;
  FrameSink sink;
  {
    // The sink is copied under the lock and called outside it, so a slow sink does not block
    // SetFrameSink and a sink may replace itself. A frame already under way can still reach the
    // old sink after SetFrameSink returns.
    std::lock_guard<std::mutex> lock(sink_mutex_);
    sink = sink_;
  }
  if (sink)
    sink(frame);
  else
    EngineFrameSink(frame);
}

void DataDispatchBrowser::DispatchMethodReply(const std::string& text) {
  RouteMethodReply(text, this);
}

void DataDispatchBrowser::OnMethodSucceed(const Json::Value& reply) {
  SendReply(reply, false);
}

void DataDispatchBrowser::OnMethodError(const Json::Value& reply) {
  SendReply(reply, true);
}

void DataDispatchBrowser::SendReply(const Json::Value& reply, bool error) {
  MethodReply read;
  // The browser passes the error code on, so it must be a number.
  if (!ReadMethodReply(reply, error, &read) || (error && !read.error_is_int))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : browsers_) {
    if (entry.second->GetIdentifier() == read.info.browser_id) {
      SendMethodReply(read.info.message_name, read.info.callback_id, read.error_code, read.text,
                      entry.second);
      return;
    }
  }
}

void DataDispatchBrowser::SendMethodReply(const std::string& message_name,
                                          int callback_id,
                                          int error_code,
                                          const std::string& text,
                                          CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(message_name);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, callback_id);
  // Sent for a success too, as 0, so the text stays at position 2 in both cases.
  args->SetInt(1, error_code);
  args->SetString(2, text);
  util::SendProcessMessage(browser, PID_RENDERER, message);
}

}  // namespace ipc
