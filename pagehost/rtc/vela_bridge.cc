// The bridge's life (construction, release, destruction), the page-call dispatch, the
// frame, audio and SEI observers and the shared texts.
#include "pagehost/rtc/vela_bridge.h"

#include <algorithm>
#include <cstring>

#include <json/json.h>

#include "base/girder/event_loop.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/send_process_message.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_helpers.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_callback.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/rtc/vela_wrapper_process.h"

namespace {

// Holds the override that SetWrapperFactory stores and stays empty until then, which sends
// MakeWrapper to its defaults. No lock guards it, so setting it must not overlap with the
// construction of a bridge.
VelaBridge::WrapperFactory& Factory() {
  static VelaBridge::WrapperFactory factory;
  return factory;
}

std::function<bool()>& SeparationSetting() {
  static std::function<bool()> setting;
  return setting;
}

// Asked afresh on each call; the bridge asks only while it is constructed, so a changed setting
// reaches later bridges, not existing ones.
bool SeparationEnabled() {
  const std::function<bool()>& setting = SeparationSetting();
  return setting ? setting() : ConfigCloud::GetInstance()->GetSeparationProcessEnable();
}

// An installed factory wins and is not told |forwarding|, so the result may be of another kind
// than the flag asked for. The caller owns the wrapper.
VelaWrapperBase* MakeWrapper(bool forwarding) {
  const VelaBridge::WrapperFactory& factory = Factory();
  if (factory)
    return factory();
  if (forwarding)
    return new VelaWrapperProcess();
  return new VelaWrapper();
}

}  // namespace

void VelaBridge::SetWrapperFactory(WrapperFactory factory) {
  Factory() = std::move(factory);
}

void VelaBridge::SetSeparationSetting(std::function<bool()> setting) {
  SeparationSetting() = std::move(setting);
}

// local_uid_ starts as an empty text, not a null pointer, because local_uid() dereferences it
// unchecked.
VelaBridge::VelaBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser), local_uid_(std::make_shared<const std::string>()) {
  CEF_REQUIRE_RENDERER_THREAD();
  event_loop_ = std::make_shared<girder::EventLoop>("bridge_event_loop", 1);
  ipc::ClientHandlerRender* handler = ipc::ClientHandlerRender::GetInstance();
  // pagehost's own channel, unless the browser already runs the separate process for this
  // renderer. Init starts the extension program (answers at once once it succeeded).
  if (SeparationEnabled() && !IsSeparationProcess()) {
    // A failed Init does not stop the construction: the extension is marked disabled, so the
    // default wrapper is the in-process one.
    if (handler->Init()) {
      util::SCString("VelaBridge::VelaBridge", "sdk seprate init success");
      handler->SetExtensionEnabled(true);
      handler->AddDelegate(this);
    } else {
      util::SCString("VelaBridge::VelaBridge", "sdk seprate init fail");
      handler->SetExtensionEnabled(false);
    }
  }
  // Read after the branch above, which may have just changed the handler's flag. When that branch
  // is skipped, the flag the shared handler already has decides.
  wrapper_ = MakeWrapper(IsSeparationProcess() || handler->IsExtensionEnabled());
  // Asked of the wrapper itself, since a factory may have ignored the mode chosen above.
  wrapper_forwarding_ = wrapper_->IsForwarding();
  VelaCallback::GetInstance()->SetBridge(this);
}

// Release stops the engine but keeps the wrapper, which lives until the last reference to the
// bridge goes, posted tasks included. Its pointers to this bridge are taken back before it is
// deleted.
VelaBridge::~VelaBridge() {
  if (wrapper_) {
    wrapper_->removeListener(this, this, this);
    wrapper_->removeEffectDelegates(this, this);
    delete wrapper_;
    wrapper_ = nullptr;
  }
}

// Execute looks names up in the same table, so a row added to Methods() is both mounted and
// dispatched.
void VelaBridge::RegisterMethods(CefRefPtr<CefV8Value> object) {
  CEF_REQUIRE_RENDERER_THREAD();
  MountMethods(object, Methods());
}

bool VelaBridge::Execute(const CefString& name,
                         CefRefPtr<CefV8Value> object,
                         const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval,
                         CefString& exception) {
  CEF_REQUIRE_RENDERER_THREAD();
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

// The base class goes last because the steps before it still need m_browser, for the identifier
// and for the stop message.
void VelaBridge::Release() {
  CEF_REQUIRE_RENDERER_THREAD();
  if (wrapper_) {
    if (joined_)
      wrapper_->leaveChannel();
    if (IsSeparationProcess() && !ipc::ClientHandlerRender::GetInstance()->IsExtensionEnabled())
      SendStopToBrowser();
    else
      wrapper_->stopRtc(m_browser ? m_browser->GetIdentifier() : 0);
  }
  ipc::ClientHandlerRender::GetInstance()->RemoveDelegate(this);
  VelaCallback::GetInstance()->Clear(this);
  // SetAIBridge(nullptr) only drops the reference and leaves the old object's delegate as it was.
  // The delegate is therefore cleared here first, or an AI object that outlives the bridge would
  // keep pointing at it.
  if (CefRefPtr<AIBridge> ai = ai_bridge())
    ai->SetDelegate(nullptr);
  SetAIBridge(nullptr);
  BaseBridge::Release();
}

void VelaBridge::SendStopToBrowser() {
  if (!m_browser)
    return;
  CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
  // A missing main frame gives an empty address and so ends in the same return as an empty page.
  const std::string url = frame ? frame->GetURL().ToString() : "";
  if (url.empty() || url == "about:blank")
    return;
  Json::Value args(Json::objectValue);
  args["render_id"] = m_browser->GetIdentifier();
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(constants::kMsgExtensionCallMethod);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, 1);
  list->SetString(1, "vela");
  list->SetString(2, "stopRtc");
  // The arguments travel as JSON text: for browser 7 it is {"render_id":7}, followed by the
  // newline FastWriter appends.
  list->SetString(3, Json::FastWriter().write(args));
  util::SendProcessMessage(m_browser, PID_BROWSER, message);
}

void VelaBridge::SetAIBridge(AIBridge* ai) {
  // The AI object's colour filter, custom background and sticker commands reach this bridge.
  if (ai)
    ai->SetDelegate(this);
  // After the swap this holds the old object. Being declared before the lock, it is destroyed
  // after the unlock, so a last release never runs the AI object's destructor under ai_mutex_.
  CefRefPtr<AIBridge> previous(ai);
  std::lock_guard<std::mutex> lock(ai_mutex_);
  previous.swap(ai_bridge_);
  // |previous| goes after the lock.
}

// Returns a copy made under the lock, so a later SetLocalUid cannot change or free the caller's
// text.
std::string VelaBridge::local_uid() const {
  std::lock_guard<std::mutex> lock(uid_mutex_);
  return *local_uid_;
}

void VelaBridge::SetLocalUid(const std::string& uid) {
  // The new text is allocated before the lock is taken, and the old one, swapped into |next|, is
  // freed after it is released.
  auto next = std::make_shared<const std::string>(uid);
  std::lock_guard<std::mutex> lock(uid_mutex_);
  local_uid_.swap(next);
}

std::map<std::string, std::string> VelaBridge::report_entries() const {
  std::lock_guard<std::mutex> lock(report_mutex_);
  return report_entries_;
}

// Key "a" is stored as "ex_a", the form report_entries() returns; setting a key again replaces its
// value.
void VelaBridge::SetReportEntry(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(report_mutex_);
  report_entries_["ex_" + key] = value;
}

bool VelaBridge::OnRecordAudioFrame(velartc::AudioFrame& /*frame*/) {
  return false;
}

bool VelaBridge::OnPlaybackAudioFrame(velartc::AudioFrame& /*frame*/) {
  return false;
}

bool VelaBridge::OnPlaybackAudioFrameBeforeMixing(const char* /*uid*/,
                                                  velartc::AudioFrame& /*frame*/) {
  return false;
}

bool VelaBridge::OnMixedAudioFrame(velartc::AudioFrame& /*frame*/) {
  return false;
}

int VelaBridge::GetMaxSEIdataSize() {
  return sei_max_size_;
}

void VelaBridge::QueueSEI(const std::string& text) {
  std::lock_guard<std::mutex> lock(sei_mutex_);
  sei_queue_.push_back(text);
  util::SCString("VelaBridge::sendSEIdata", text);
  // Nothing may take the texts out (no SEI observer is registered with the engine here):
  // the queue keeps the newest only.
  while (sei_queue_.size() > kMaxQueuedSEI)
    sei_queue_.pop_front();
}

// Takes one text per call. With the limit at 1024, a text of 1500 bytes gives its first 1024; the
// other 476 are dropped, as the text has already left the queue. The buffer in |data| must have
// room for GetMaxSEIdataSize() bytes.
bool VelaBridge::OnReadySendSEIdata(velartc::SEIdataToSend* data) {
  std::lock_guard<std::mutex> lock(sei_mutex_);
  if (!data || sei_queue_.empty())
    return false;
  const std::string text = std::move(sei_queue_.front());
  sei_queue_.pop_front();
  // Clamped before the cast, since a negative limit would turn into a huge size_t.
  const size_t limit = static_cast<size_t>(std::max<int32_t>(sei_max_size_, 0));
  const size_t count = std::min(text.size(), limit);
  if (data->data && count > 0)
    std::memcpy(data->data, text.data(), count);
  data->length = static_cast<int32_t>(count);
  return true;
}

void VelaBridge::OnSEIdataReceived(const velartc::SEIdataReceived* data) {
  if (!data)
    return;
  // The data up to its first zero byte, never past its size.
  std::string text;
  if (data->data) {
    const size_t size = static_cast<size_t>(std::max<int32_t>(data->size, 0));
    text.assign(data->data, strnlen(data->data, size));
  }
  const std::string uid = Text(data->uid);
  // The size is passed on as received, so it can exceed the text's length: 10 bytes with a zero at
  // index 4 give a text of 4 and a size of 10.
  const int32_t size = data->size;
  const double timestamp = static_cast<double>(data->timestamp);
  if (!CefCurrentlyOn(TID_RENDERER))
    util::SCString("VelaBridge::onSEIdataReceived",
                   "data:" + text + ",size:" + std::to_string(size));
  // The task uses copies only, never |data|, and the script values are made inside it because V8
  // values belong to the renderer thread. The bare |this| stays valid because Hop holds a
  // reference until a posted task has run.
  Hop("", [this, uid, size, timestamp, text](const char*) {
    Emit("onSEIdataReceived",
         {CefV8Value::CreateString(uid), CefV8Value::CreateInt(size),
          CefV8Value::CreateDouble(timestamp), CefV8Value::CreateString(text)});
  });
}

CefRefPtr<BaseBridge> MakeVelaBridge(CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefV8Value> object,
                                     CefRefPtr<BaseBridge> ai) {
  // Held by a reference before RegisterMethods hands the bridge out as a handler; otherwise the
  // release of a temporary reference could delete it.
  CefRefPtr<VelaBridge> bridge = new VelaBridge(context, browser);
  bridge->RegisterMethods(object);
  // The cast gives null for a missing object or one of another type, and SetAIBridge accepts null.
  bridge->SetAIBridge(dynamic_cast<AIBridge*>(ai.get()));
  return bridge.get();
}
