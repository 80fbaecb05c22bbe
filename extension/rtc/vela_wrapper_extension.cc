// The object's life, the engine's creation and end, the IExtension operations and the
// effect-panel answers.
#include "extension/rtc/vela_wrapper_extension.h"

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "extension/device_identity.h"
#include "extension/rtc/method_arguments.h"

namespace {

constexpr char kTag[] = "VelaWrapperExtension::";

// Builds the log label for one operation: Tag("stopRtc") gives "VelaWrapperExtension::stopRtc".
std::string Tag(const char* operation) {
  return std::string(kTag) + operation;
}

}  // namespace

VelaWrapperExtension* VelaWrapperExtension::GetInstance() {
  // The static initializer runs once even if several threads make the first call together. Nothing
  // here deletes the object, so it is not torn down with the other statics at process exit.
  static VelaWrapperExtension* instance = new VelaWrapperExtension();
  return instance;
}

// The extension's log reports every engine operation, with its arguments.
VelaWrapperExtension::VelaWrapperExtension()
    : VelaWrapperBase(VelaOperationLog{"VelaWrapperExtension::", true, "VelaWrapperExtension", 1}) {
  util::SCString(Tag("VelaWrapperExtension"), "");
  InitHandlerMap();
  // The object is its own delegate for both effect parts, so their answers arrive at the callbacks
  // at the end of this file and leave as events.
  own_warp_delegate_ = this;
  own_panel_delegate_ = this;
}

VelaWrapperExtension::~VelaWrapperExtension() {
  frame_delegate_ = nullptr;
  // This has to run in this destructor, not in a base one: stopRtc calls the virtual leaveChannel,
  // which still resolves to this class's override here.
  stopRtc();
  handlers_.clear();
}

int VelaWrapperExtension::SetHost(sdk::extension::IExtensionManager* manager,
                                  sdk::extension::IExtensionEventNotify* notify) {
  manager_ = manager;
  notify_ = notify;
  return 0;
}

int VelaWrapperExtension::Uninitialize() {
  // Only the engine side is taken down; the host pointers, app ID and handler table stay. A
  // repeated call finds no engine and returns early.
  stopRtc();
  return 0;
}

int VelaWrapperExtension::CallMethod(const char* method,
                                     int /*method_length*/,
                                     const char* args,
                                     int /*args_length*/,
                                     Callback* callback) {
  // The two lengths are not passed on, so both strings must be null-terminated.
  return method_answer::Dispatch(this, handlers_, method, args, callback);
}

int VelaWrapperExtension::initialize(std::string app_id) {
  util::SCString(Tag("initialize"), app_id);
  // Only records the ID; no engine is made here. The log line above must stay before this move,
  // which leaves app_id unspecified.
  app_id_ = std::move(app_id);
  return 0;
}

int VelaWrapperExtension::initVela() {
  return CreateEngine(kTag, GetReportDeviceId(), this);
}

int VelaWrapperExtension::configureEngine(const std::string& token,
                                          const std::string& channel,
                                          const std::string& uid) {
  // The token is left out of this line.
  util::SCString(Tag("configureEngine"), channel + " " + uid);
  ConfigureChannel(
      token, channel, uid, [this] { initVela(); }, this, this);
  return 0;
}

// The order matters: preview and channel are ended while the engine still exists, then the
// listeners are cleared, and only then is the engine destroyed. This method holds no lock of its
// own during the destruction.
void VelaWrapperExtension::stopRtc() {
  const std::string tag = Tag("stopRtc");
  util::SCString(tag, "stop begin");
  if (!engine_)
    return;
  engine_->stopPreview();
  leaveChannel();
  util::SCString(tag, "lock begin");
  StoreListeners(nullptr, nullptr, nullptr);
  util::SCString(tag, "lock end");
  DestroyVelaRtcEngine(engine_);
  // A null engine_ is what marks the engine as gone; without this reset a second stopRtc or
  // release would destroy it twice.
  engine_ = nullptr;
  util::SCString(tag, "stop end");
}

int VelaWrapperExtension::release() {
  if (engine_) {
    DestroyVelaRtcEngine(engine_);
    engine_ = nullptr;
  }
  // The engine that was in a call is gone: a later join on a new engine must not be
  // refused, and the usage report must not keep counting the call.
  SetJoinState(kJoinIdle);
  stopRtc();
  return 0;
}

void VelaWrapperExtension::setListener(velartc::IVideoFrameObserver* video,
                                       velartc::IAudioFrameObserver* audio,
                                       velartc::IVelaRtcEngineEventHandler* events) {
  util::SCString(Tag("setListener"), "");
  // Replaces all three together; stopRtc clears them by passing three nulls.
  StoreListeners(video, audio, events);
}

void VelaWrapperExtension::removeListener(velartc::IVideoFrameObserver*,
                                          velartc::IAudioFrameObserver*,
                                          velartc::IVelaRtcEngineEventHandler*) {}

void VelaWrapperExtension::Notify(const std::string& name, const std::string& data) {
  if (notify_) {
    // Sizes are in bytes without the terminator: "FetchResourceCallback" is sent as 21. The
    // callbacks below pass a temporary as data, so these pointers must not be used after the call
    // returns.
    notify_->Notify(name.c_str(), static_cast<int>(name.size()), data.c_str(),
                    static_cast<int>(data.size()));
  }
}

void VelaWrapperExtension::uniformFetchEffectListCallback(const std::string& panel,
                                                          bool success,
                                                          const std::string& result,
                                                          int callback_id) {
  Json::Value event;
  event["panel"] = panel;
  event["success"] = success;
  // Stored as a JSON string: if result is itself JSON text, it is escaped and the receiver must
  // parse it a second time.
  event["result"] = result;
  event["callback_id"] = callback_id;
  Notify("uniformFetchEffectListCallback", event.toStyledString());
}

void VelaWrapperExtension::GetEffectListPathsCallback(const std::string& panel,
                                                      const std::string& result,
                                                      int callback_id) {
  Json::Value event;
  event["panel"] = panel;
  event["result"] = result;
  // The caller's number is returned unchanged, so the receiver can match the answer to its
  // request.
  event["callback_id"] = callback_id;
  Notify("GetEffectListPathsCallback", event.toStyledString());
}

void VelaWrapperExtension::FetchResourceCallback(const std::string& panel,
                                                 const std::string& effect_id,
                                                 double progress,
                                                 int status,
                                                 int callback_id) {
  Json::Value event;
  event["panel"] = panel;
  // The key is "id", not the parameter's name; receivers depend on this spelling.
  event["id"] = effect_id;
  event["progress"] = progress;
  event["status"] = status;
  event["callback_id"] = callback_id;
  Notify("FetchResourceCallback", event.toStyledString());
}
