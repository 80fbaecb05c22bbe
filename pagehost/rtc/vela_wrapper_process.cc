// VelaWrapperProcess: the requests of the real-time range, the page-reply variants and the
// two roads.
#include "pagehost/rtc/vela_wrapper_process.h"

#include "ceflib/common/ipc/call_method_request.h"
#include "ceflib/common/util/events.h"
#include "pagehost/ipc/browser_call_relay.h"
#include "pagehost/ipc/client_handler_render.h"
#include "pagehost/ipc/data_dispatch_render.h"

namespace {

// Both roads name this module in every CallMethod, so a request looks the same to its receiver
// whichever road carried it.
constexpr char kModule[] = "vela";
// Requests carry browser id 1 in their callback record.
constexpr int32_t kBrowserId = 1;

// Unlike kEmpty, this is a disengaged optional, so Request writes no line at all. kEmpty converts
// to an engaged LogLine and still writes one, with the operation's tag and no text.
const std::optional<std::string> kNoLog;
const std::string kEmpty;

std::string Tag(const std::string& operation) {
  return "VelaWrapperProcess::" + operation;
}

// For log text. The JSON arguments carry the bool itself, not this string.
const char* Flag(bool value) {
  return value ? "1" : "0";
}

// An object of |key| = |value| pairs.
Json::Value Args() {
  // Made an object from the start, so a request without arguments is an empty object. Request and
  // RequestWithReply test that with empty() and send "{}".
  return Json::Value(Json::objectValue);
}

// The reply handler as each registry calls it.
template <VelaCallback::ReplyHandler Reply>
void ChannelReply(CefRefPtr<CefBaseRefCounted> first,
                  CefRefPtr<CefBaseRefCounted> second,
                  const std::string& text) {
  // The channel's registry holds both objects as CefBaseRefCounted, so their types must be
  // recovered here. CEF's V8 classes derive virtually from that base, which rules out static_cast.
  // A pointer of another type becomes null and is handed to Reply as null. |first| is the function
  // and |second| the context, the order in which RequestWithReply registers them.
  Reply(CefRefPtr<CefV8Value>(dynamic_cast<CefV8Value*>(first.get())),
        CefRefPtr<CefV8Context>(dynamic_cast<CefV8Context*>(second.get())), text);
}

template <VelaCallback::ReplyHandler Reply>
void RelayReply(CefRefPtr<CefV8Context> context,
                CefRefPtr<CefV8Value> callback,
                const std::string& answer) {
  // The relay passes the context first and the function second, while a ReplyHandler takes the
  // function first, so the two are swapped here.
  Reply(callback, context, answer);
}

// Read anew at each call, so two requests in a row may take different roads if the channel comes
// up or drops between them.
bool ChannelUp() {
  return ipc::ClientHandlerRender::GetInstance()->IsExtensionEnabled();
}

}  // namespace

// Common path of the operations that expect no answer. The 0 means that the request was handed to
// a road. It says nothing about whether the extension received it or what came of it.
int VelaWrapperProcess::Request(const char* operation,
                                const std::string& method,
                                const Json::Value& args,
                                const LogLine& log,
                                Road road) {
  // Tests whether a line was given, not whether it has text, so an empty message is still logged.
  // The line is written before the send.
  if (log)
    util::SCString(Tag(operation), *log);
  // Styled text spreads over several lines once there are members, so the receiver has to parse it
  // as JSON rather than compare strings.
  SendText(method, args.empty() ? "{}" : args.toStyledString(), road);
  return 0;
}

void VelaWrapperProcess::SendText(const std::string& method, const std::string& args, Road road) {
  // With kRelayOnly the test stops at its first half and the channel's state is not consulted.
  if (road == Road::kChosen && ChannelUp()) {
    // No callback_id is set because no reply handler was registered for this request.
    // RequestWithReply fills it in.
    ipc::CallbackInfo info;
    info.message_name = method;
    info.browser_id = kBrowserId;
    ipc::ClientHandlerRender::GetInstance()->CallMethod(kModule, method, args, info);
    return;
  }
  // The last argument is the place of the reply id, where RequestWithReply passes what AddCallback
  // returned. Here nothing was registered, so it is 0.
  BrowserCallRelay::GetInstance()->CallMethod(kModule, method, args, 0);
}

// Reply is a template argument, so each handler gets its own ChannelReply and RelayReply. The
// registries can then store a plain function pointer, with no need to carry along which handler to
// call.
template <VelaCallback::ReplyHandler Reply>
void VelaWrapperProcess::RequestWithReply(const std::string& method,
                                          const Json::Value& args,
                                          CefRefPtr<CefV8Value> function,
                                          CefRefPtr<CefV8Context> context) {
  const std::string text = args.empty() ? "{}" : args.toStyledString();
  // The flag is read once, and both the registration and the send follow from it. The two
  // registries give out their own ids, so an id from one must not travel on the other road: its
  // answer would not find the page's function.
  if (ChannelUp()) {
    ipc::CallbackInfo info;
    // Registration comes before the send because the request has to carry the id. The function
    // goes first and the context second, as ChannelReply expects them.
    info.callback_id = ipc::DataDispatchRender::GetInstance()->AddCallback(&ChannelReply<Reply>,
                                                                           function, context);
    info.message_name = method;
    info.browser_id = kBrowserId;
    ipc::ClientHandlerRender::GetInstance()->CallMethod(kModule, method, text, info);
    return;
  }
  BrowserCallRelay* relay = BrowserCallRelay::GetInstance();
  // The argument order is the reverse of the channel's: context first, then function, to match
  // RelayReply.
  const int32_t id = relay->AddCallback(&RelayReply<Reply>, context, function);
  relay->CallMethod(kModule, method, text, id);
}

void VelaWrapperProcess::getVersionByJs(CefRefPtr<CefV8Value> function,
                                        CefRefPtr<CefV8Context> context) {
  // Logged at every call, unlike the polled getters further down, which go through answer_log_.
  util::SCString(Tag("getVersionByJs"), "");
  RequestWithReply<&VelaCallback::getVersion>("getVersion", Args(), function, context);
}

// Sends the same method name as getAudioPlaybackDevices(), but may use the channel and has a
// handler registered for the answer. The plain getter returns an empty list.
void VelaWrapperProcess::getAudioPlaybackDevicesByJs(CefRefPtr<CefV8Value> function,
                                                     CefRefPtr<CefV8Context> context) {
  util::SCString(Tag("getAudioPlaybackDevicesByJs"), "");
  RequestWithReply<&VelaCallback::getAudioPlaybackDevices>("getAudioPlaybackDevices", Args(),
                                                           function, context);
}

void VelaWrapperProcess::getAudioRecordingDevicesByJs(CefRefPtr<CefV8Value> function,
                                                      CefRefPtr<CefV8Context> context) {
  util::SCString(Tag("getAudioRecordingDevicesByJs"), "");
  RequestWithReply<&VelaCallback::getAudioRecordingDevices>("getAudioRecordingDevices", Args(),
                                                            function, context);
}

// The page gets its camera list this way. The plain getVideoDevices() logs and returns an empty
// list without sending a request.
void VelaWrapperProcess::getVideoDevicesByJs(CefRefPtr<CefV8Value> function,
                                             CefRefPtr<CefV8Context> context) {
  util::SCString(Tag("getVideoDevicesByJs"), "");
  RequestWithReply<&VelaCallback::getVideoDevices>("getVideoDevices", Args(), function, context);
}

void VelaWrapperProcess::getAudioPlaybackVolumeByJs(CefRefPtr<CefV8Value> function,
                                                    CefRefPtr<CefV8Context> context) {
  util::SCString(Tag("getAudioPlaybackVolumeByJs"), "");
  RequestWithReply<&VelaCallback::getAudioPlaybackVolume>("getAudioPlaybackVolume", Args(),
                                                          function, context);
}

// This variant does ask the extension. The plain getAudioRecordingVolume() answers 0 without
// sending anything.
void VelaWrapperProcess::getAudioRecordingVolumeByJs(CefRefPtr<CefV8Value> function,
                                                     CefRefPtr<CefV8Context> context) {
  util::SCString(Tag("getAudioRecordingVolumeByJs"), "");
  RequestWithReply<&VelaCallback::getAudioRecordingVolume>("getAudioRecordingVolume", Args(),
                                                           function, context);
}

// The 0 is returned before the extension has answered, so the outcome is known only in the page's
// function. For example, algorithm 2 and interval 500 are sent as "algo": 2 and "intervalMS": 500.
int VelaWrapperProcess::startHandDetectByJs(int algorithm,
                                            int interval_ms,
                                            CefRefPtr<CefV8Value> function,
                                            CefRefPtr<CefV8Context> context) {
  Json::Value args = Args();
  args["algo"] = algorithm;
  args["intervalMS"] = interval_ms;
  RequestWithReply<&VelaCallback::startHandDetect>("startHandDetect", args, function, context);
  return 0;
}

int VelaWrapperProcess::stopHandDetectByJs(CefRefPtr<CefV8Value> function,
                                           CefRefPtr<CefV8Context> context) {
  RequestWithReply<&VelaCallback::stopHandDetect>("stopHandDetect", Args(), function, context);
  return 0;
}

void VelaWrapperProcess::stopRtc(int render_id) {
  Json::Value args = Args();
  args["render_id"] = render_id;
  Request("stopRtc", "stopRtc", args, kEmpty);
}

// The observers are not kept or forwarded, since a pointer of this process means nothing in
// another one. The request goes out with "{}".
void VelaWrapperProcess::setListener(velartc::IVideoFrameObserver*,
                                     velartc::IAudioFrameObserver*,
                                     velartc::IVelaRtcEngineEventHandler*) {
  Request("setListener", "setListener", Args(), kEmpty);
}

// Nothing to undo on this side, as setListener stores none of the pointers. No request is sent.
void VelaWrapperProcess::removeListener(velartc::IVideoFrameObserver*,
                                        velartc::IAudioFrameObserver*,
                                        velartc::IVelaRtcEngineEventHandler*) {}

int VelaWrapperProcess::initialize(std::string app_id) {
  Json::Value args = Args();
  args["appId"] = app_id;
  return Request("initialize", "initialize", args, app_id);
}

// Writes the log line and answers 0. No request is sent, so this call by itself changes nothing in
// the extension.
int VelaWrapperProcess::release() {
  util::SCString(Tag("release"), "");
  return 0;
}

int VelaWrapperProcess::configureEngine(std::string token,
                                        std::string channel,
                                        std::string uid,
                                        int render_id) {
  Json::Value args = Args();
  args["token"] = token;
  args["channel"] = channel;
  args["uid"] = uid;
  args["render_id"] = render_id;
  // The log line holds the uid alone; the token and channel travel in the arguments but are not
  // logged here.
  return Request("configureEngine", "configureEngine", args, uid);
}

// The build pointer is not written, so a caller that reads it must set it beforehand. The result
// is a string literal and must not be freed. getVersionByJs is the way to ask the extension.
const char* VelaWrapperProcess::GetVersion(int*) {
  return "";
}

// The method's own name becomes both the log tag and the method name sent, so renaming one of
// these methods changes the request. Letter case counts too: StopPlaybackDeviceTest goes out with
// its capital S.
#define VELA_PLAIN(name)                          \
  int VelaWrapperProcess::name() {                \
    return Request(#name, #name, Args(), kEmpty); \
  }
VELA_PLAIN(enableVideo)
VELA_PLAIN(enableAudio)
VELA_PLAIN(disableVideo)
VELA_PLAIN(disableAudio)
VELA_PLAIN(startPreview)
VELA_PLAIN(stopPreview)
VELA_PLAIN(stopAudioRecordingDeviceTest)
VELA_PLAIN(joinChannel)
VELA_PLAIN(leaveChannel)
VELA_PLAIN(stopAudioMixing)
VELA_PLAIN(pauseAudioMixing)
VELA_PLAIN(resumeAudioMixing)
VELA_PLAIN(StopPlaybackDeviceTest)
VELA_PLAIN(StopAudioDeviceLoopbackTest)
#undef VELA_PLAIN

int VelaWrapperProcess::startAudioRecordingDeviceTest(int indicate_interval) {
  // The key here is "indicateInterval", while StartAudioDeviceLoopbackTest uses
  // "indicationInterval". They are separate names in the requests and cannot be merged on this
  // side alone.
  Json::Value args = Args();
  args["indicateInterval"] = indicate_interval;
  return Request("startAudioRecordingDeviceTest", "startAudioRecordingDeviceTest", args,
                 std::to_string(indicate_interval));
}

// The extension reads the interval under this same key.
int VelaWrapperProcess::startEchoTestWithInterval(int interval) {
  Json::Value args = Args();
  args["inerval"] = interval;
  return Request("startEchoTestWithInterval", "startEchoTestWithInterval", args, kNoLog);
}

int VelaWrapperProcess::stopEchoTest() {
  return Request("stopEchoTest", "stopEchoTest", Args(), kNoLog);
}

int VelaWrapperProcess::enableAudioVolumeIndication(int interval, int smooth) {
  Json::Value args = Args();
  args["interval"] = interval;
  args["smooth"] = smooth;
  return Request("enableAudioVolumeIndication", "enableAudioVolumeIndication", args, kEmpty);
}

int VelaWrapperProcess::setChannelProfile(int profile) {
  Json::Value args = Args();
  args["profile"] = profile;
  return Request("setChannelProfile", "setChannelProfile", args, kEmpty);
}

// Sent without a log line, so the new token does not reach the log from here.
int VelaWrapperProcess::renewToken(std::string token) {
  Json::Value args = Args();
  args["token"] = token;
  return Request("renewToken", "renewToken", args, kNoLog);
}

int VelaWrapperProcess::setVideoProfile(int profile, bool swap_width_and_height) {
  Json::Value args = Args();
  args["profile"] = profile;
  args["swapWidthAndHeight"] = swap_width_and_height;
  return Request("setVideoProfile", "setVideoProfile", args, kNoLog);
}

int VelaWrapperProcess::setVideoEncoderConfiguration(int width,
                                                     int height,
                                                     int fps,
                                                     int k_bitrate) {
  // The values go out as given, with no range check. JsonCpp keeps members sorted by key, so the
  // text lists fps, height, kBitrate, width whatever the order of these assignments.
  Json::Value args = Args();
  args["width"] = width;
  args["height"] = height;
  args["fps"] = fps;
  args["kBitrate"] = k_bitrate;
  return Request("setVideoEncoderConfiguration", "setVideoEncoderConfiguration", args, kEmpty);
}

int VelaWrapperProcess::setClientRole(int role) {
  Json::Value args = Args();
  args["role"] = role;
  return Request("setClientRole", "setClientRole", args, kNoLog);
}

// The flag is sent as a JSON bool and logged as a digit: muteLocalAudioStream(true) sends "mute":
// true and logs "1".
#define VELA_MUTE(name)                                          \
  int VelaWrapperProcess::name(bool mute) {                      \
    Json::Value args = Args();                                   \
    args["mute"] = mute;                                         \
    return Request(#name, #name, args, std::string(Flag(mute))); \
  }
VELA_MUTE(muteLocalAudioStream)
VELA_MUTE(muteAllRemoteAudioStreams)
VELA_MUTE(muteLocalVideoStream)
VELA_MUTE(muteAllRemoteVideoStreams)
#undef VELA_MUTE

#define VELA_MUTE_REMOTE(name)                                  \
  int VelaWrapperProcess::name(std::string uid, bool mute) {    \
    Json::Value args = Args();                                  \
    args["uid"] = uid;                                          \
    args["mute"] = mute;                                        \
    return Request(#name, #name, args, uid + " " + Flag(mute)); \
  }
VELA_MUTE_REMOTE(muteRemoteAudioStream)
VELA_MUTE_REMOTE(muteRemoteVideoStream)
#undef VELA_MUTE_REMOTE

int VelaWrapperProcess::startAudioMixing(std::string file_path,
                                         bool loopback,
                                         bool replace,
                                         int cycle) {
  Json::Value args = Args();
  args["filePath"] = file_path;
  args["loopback"] = loopback;
  args["replace"] = replace;
  args["cycle"] = cycle;
  // The line records that mixing was requested; the file path is in the arguments but not in the
  // log.
  return Request("startAudioMixing", "startAudioMixing", args, kEmpty);
}

// The volume is neither clamped nor checked here: adjustAudioMixingVolume(70) sends "volume": 70
// and logs "70".
#define VELA_VOLUME(name)                                       \
  int VelaWrapperProcess::name(int volume) {                    \
    Json::Value args = Args();                                  \
    args["volume"] = volume;                                    \
    return Request(#name, #name, args, std::to_string(volume)); \
  }
VELA_VOLUME(adjustAudioMixingVolume)
VELA_VOLUME(adjustAudioMixingPlayoutVolume)
VELA_VOLUME(adjustAudioMixingPublishVolume)
VELA_VOLUME(setAudioPlaybackVolume)
VELA_VOLUME(setAudioRecordingVolume)
#undef VELA_VOLUME

int VelaWrapperProcess::setAudioMixingPosition(int position) {
  Json::Value args = Args();
  args["position"] = position;
  return Request("setAudioMixingPosition", "setAudioMixingPosition", args, kEmpty);
}

// Always through the browser, even while pagehost's own channel is up.
VelaDeviceList VelaWrapperProcess::getAudioPlaybackDevices() {
  // Sent without a reply id, and the list returned is empty at once. A page that needs the devices
  // calls getAudioPlaybackDevicesByJs.
  Request("getAudioPlaybackDevices", "getAudioPlaybackDevices", Args(), kEmpty, Road::kRelayOnly);
  return {};
}

VelaDeviceList VelaWrapperProcess::getAudioRecordingDevices() {
  // Unlike the playback getter, this one takes the channel when it is up.
  Request("getAudioRecordingDevices", "getAudioRecordingDevices", Args(), kEmpty);
  return {};
}

VelaDeviceList VelaWrapperProcess::getVideoDevices() {
  util::SCString(Tag("getVideoDevices"), "");
  return {};
}

// The id is passed on unchecked, even when empty, and also serves as the log text.
#define VELA_DEVICE(name)                               \
  int VelaWrapperProcess::name(std::string device_id) { \
    Json::Value args = Args();                          \
    args["deviceId"] = device_id;                       \
    return Request(#name, #name, args, device_id);      \
  }
VELA_DEVICE(setAudioPlaybackDevice)
VELA_DEVICE(setAudioRecordingDevice)
VELA_DEVICE(setVideoDevice)
#undef VELA_DEVICE

// The getters a page may poll answer 0 here whatever the extension holds: the request of
// each is reported once.
VelaWrapperProcess::LogLine VelaWrapperProcess::PolledLog(const char* getter) {
  // The value compared is the constant 0, so it cannot change after the first call for a getter.
  // Only the log is thinned out: callers still send their request on every poll. LogLine(kEmpty)
  // gives both arms of the conditional the same type.
  return answer_log_.Changed(getter, 0) ? LogLine(kEmpty) : kNoLog;
}

int VelaWrapperProcess::getAudioMixingDuration() {
  return Request("getAudioMixingDuration", "getAudioMixingDuration", Args(),
                 PolledLog("getAudioMixingDuration"));
}

int VelaWrapperProcess::getAudioMixingCurrentPosition() {
  return Request("getAudioMixingCurrentPosition", "getAudioMixingCurrentPosition", Args(),
                 PolledLog("getAudioMixingCurrentPosition"));
}

// The 0 comes from Request and is not a volume. The extension's value reaches a page through
// getAudioPlaybackVolumeByJs.
int VelaWrapperProcess::getAudioPlaybackVolume() {
  return Request("getAudioPlaybackVolume", "getAudioPlaybackVolume", Args(),
                 PolledLog("getAudioPlaybackVolume"));
}

int VelaWrapperProcess::getAudioRecordingVolume() {
  // No request is made here, so there is no LogLine to hand over and the first-call check is done
  // directly.
  if (answer_log_.Changed("getAudioRecordingVolume", 0))
    util::SCString(Tag("getAudioRecordingVolume"), "");
  return 0;
}

int VelaWrapperProcess::setLogFile(std::string file_path) {
  Json::Value args = Args();
  args["filePath"] = file_path;
  return Request("setLogFile", "setLogFile", args, file_path);
}

int VelaWrapperProcess::setLogFileSize(int size) {
  Json::Value args = Args();
  args["size"] = size;
  return Request("setLogFileSize", "setLogFileSize", args, kNoLog);
}

int VelaWrapperProcess::setLogFilter(int filter) {
  Json::Value args = Args();
  args["filter"] = filter;
  return Request("setLogFilter", "setLogFilter", args, kNoLog);
}

// Answers 0 without a request or a log line. startAudioRecordingDeviceTest is the recording test
// that is sent to the extension.
int VelaWrapperProcess::StartRecordingDeviceTest(int) {
  return 0;
}

int VelaWrapperProcess::StopRecordingDeviceTest() {
  return 0;
}

int VelaWrapperProcess::StartPlaybackDeviceTest(const char* test_audio_file_path) {
  // Building a std::string from a null pointer is undefined, so null becomes an empty path. The
  // copy then serves both the arguments and the log.
  const std::string path = test_audio_file_path ? test_audio_file_path : "";
  Json::Value args = Args();
  args["testAudioFilePath"] = path;
  return Request("StartPlaybackDeviceTest", "StartPlaybackDeviceTest", args, path);
}

int VelaWrapperProcess::StartAudioDeviceLoopbackTest(int indication_interval) {
  Json::Value args = Args();
  args["indicationInterval"] = indication_interval;
  return Request("StartAudioDeviceLoopbackTest", "StartAudioDeviceLoopbackTest", args, kEmpty);
}

// Does nothing: the flag is neither sent nor remembered, so a later call cannot find out what was
// asked for.
void VelaWrapperProcess::enableSendDualStream(bool) {}

void VelaWrapperProcess::enableRecvDualStream(bool) {}

// The 0 matches what a forwarded operation returns, so a caller cannot tell from it that nothing
// was sent. The other setters here with unnamed parameters behave the same way.
int VelaWrapperProcess::setRemoteDefaultVideoStreamType(int) {
  return 0;
}

int VelaWrapperProcess::setRemoteVideoStreamType(std::string, int) {
  return 0;
}

int VelaWrapperProcess::setVideoLowStreamResolution(int, int, int, int) {
  return 0;
}

// The flag travels, so a camera or microphone switched off in the page is off in the
// extension too.
int VelaWrapperProcess::enableLocalAudio(bool enabled) {
  Json::Value args = Args();
  args["enabled"] = enabled;
  return Request("enableLocalAudio", "enableLocalAudio", args, kEmpty);
}

// Differs from muteLocalVideoStream in method name and in sense: "enabled" true means on, whereas
// "mute" true means silenced.
int VelaWrapperProcess::enableLocalVideo(bool enabled) {
  Json::Value args = Args();
  args["enabled"] = enabled;
  return Request("enableLocalVideo", "enableLocalVideo", args, kEmpty);
}

int VelaWrapperProcess::setHostName(std::string) {
  return 0;
}

int VelaWrapperProcess::setRtcWebsocketHostName(const std::string&) {
  return 0;
}

int VelaWrapperProcess::setEnvironmentMode(std::string) {
  return 0;
}

int VelaWrapperProcess::setupLocalPublishFallbackOption(int) {
  return 0;
}

int VelaWrapperProcess::setupRemoteSubscribeFallbackOption(int) {
  return 0;
}

// The uid pointer is not read, so null makes no difference here. Forwarding it would need the null
// check that StartPlaybackDeviceTest has.
int VelaWrapperProcess::setRemoteUserPriority(const char*, int) {
  return 0;
}
