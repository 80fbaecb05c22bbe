// The method table of the real-time extension and its handlers. A handler of a method
// without arguments ignores its argument text; one with arguments reads every key (in the
// table's order, each with its type) before it calls its operation, and answers code 2
// with the argument text when any is missing or of another type. A name not in the table
// is answered with code 1.
#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "ceflib/common/util/events.h"
#include "extension/rtc/method_arguments.h"
#include "extension/rtc/vela_wrapper_extension.h"

using VWE = VelaWrapperExtension;

namespace {

// How an operation's parameter is read from the arguments and handed to it.
template <typename T>
struct Argument;

// Each specialization is picked by the exact parameter type in the operation's declaration. The
// primary template is declared but has no body, so an operation taking a type without a
// specialization, such as unsigned int or const std::string&, fails to compile instead of being
// converted silently. Supporting a new type means adding Stored, Read and Pass together.
template <>
struct Argument<int> {
  using Stored = int32_t;
  // The return value tells only whether the key could be read; the number itself goes to |out|. A
  // value of 0 is therefore as valid as any other and does not stop the call.
  static bool Read(MethodArguments& in, const char* key, Stored* out) { return in.Int(key, out); }
  static int Pass(Stored value) { return value; }
};

template <>
struct Argument<bool> {
  using Stored = bool;
  // Success and value are kept apart here too: for {"enabled": false} a successful read returns
  // true and stores false in |out|, so the operation still runs, with false.
  static bool Read(MethodArguments& in, const char* key, Stored* out) { return in.Bool(key, out); }
  static bool Pass(Stored value) { return value; }
};

template <>
struct Argument<std::string> {
  using Stored = std::string;
  static bool Read(MethodArguments& in, const char* key, Stored* out) { return in.Text(key, out); }
  // Returns a copy, so the operation owns its string and may keep or change it without touching
  // the stored argument.
  static std::string Pass(const Stored& value) { return value; }
};

// The text is stored as a std::string although the operation takes a bare pointer, because
// something has to own the characters while the operation runs. The pointer is good only until
// RunWithArgumentsAt returns and its tuple is destroyed; an operation that needs the text later
// must copy it.
template <>
struct Argument<const char*> {
  using Stored = std::string;
  static bool Read(MethodArguments& in, const char* key, Stored* out) { return in.Text(key, out); }
  // |value| has to stay a reference. Taken by value, it would be a temporary copy, and the
  // returned pointer would dangle before the operation saw it.
  static const char* Pass(const Stored& value) { return value.c_str(); }
};

// Does the work of RunWithArguments. |I| numbers the parameters and ties together three things at
// the same position: the parameter type, the key and the tuple slot. For
// setVideoEncoderConfiguration |I| is 0, 1, 2, 3, so slot 0 is read under "width" and becomes the
// first parameter, and slot 3 is read under "kBitrate" and becomes the last. |C| is deduced
// separately from VWE because a pointer to an inherited method has the base class's type.
template <typename C, typename... P, size_t... I>
void RunWithArgumentsAt(VWE* self,
                        int (C::*operation)(P...),
                        const std::array<const char*, sizeof...(P)>& keys,
                        const std::string& args,
                        method_answer::Callback* callback,
                        std::index_sequence<I...>) {
  MethodArguments in(args);
  // The slots start as 0, false or empty text, but those defaults do not reach the operation: the
  // && chain below stops at the first key that cannot be read. If "height" fails, "fps" and
  // "kBitrate" are not tried, the operation is not called, and the code 2 answer is the only one
  // given.
  std::tuple<typename Argument<P>::Stored...> values;
  // Every key is read, in order, before the operation runs.
  if (!(Argument<P>::Read(in, keys[I], &std::get<I>(values)) && ...))
    return method_answer::InvalidArguments(callback, args);
  // The operation runs to its end before the answer is sent, and its int result is the answer. The
  // order in which the Pass calls are evaluated is unspecified in C++, which does not matter as
  // long as Pass has no side effects.
  method_answer::Ret(callback, (self->*operation)(Argument<P>::Pass(std::get<I>(values))...));
}

// Reads the operation's arguments under |keys|, one per parameter, and answers its result,
// or code 2 with the argument text when a key is missing or of another type.
template <typename C, typename... P, typename... K>
void RunWithArguments(VWE* self,
                      int (C::*operation)(P...),
                      const std::string& args,
                      method_answer::Callback* callback,
                      K... keys) {
  // Without this check a missing key would still compile: the array would be filled up with a null
  // pointer, which would then be used as a key. Only the count is checked. Two keys of the same
  // type given in the wrong order compile and swap their values, so the keys must follow the
  // operation's parameter order.
  static_assert(sizeof...(K) == sizeof...(P), "one key per parameter");
  RunWithArgumentsAt(self, operation, {keys...}, args, callback, std::index_sequence_for<P...>());
}

}  // namespace

// Fills the table that maps the method name sent by the caller to its handler. A new method needs
// both a row here and a handler; with the row left out, its name gets the unknown-method answer.
// The names are part of the protocol with the caller, so renaming one breaks the pages that send
// it.
void VWE::InitHandlerMap() {
  handlers_.clear();
  util::SC("VelaWrapperExtension::InitHandlerMap", "");
  handlers_ = {
      {"initialize", &VWE::OnCallMethod_initialize},
      {"release", &VWE::OnCallMethod_release},
      {"configureEngine", &VWE::OnCallMethod_configureEngine},
      {"stopRtc", &VWE::OnCallMethod_stopRtc},
      {"getVersion", &VWE::OnCallMethod_getVersion},
      {"enableVideo", &VWE::OnCallMethod_enableVideo},
      {"disableVideo", &VWE::OnCallMethod_disableVideo},
      {"enableAudio", &VWE::OnCallMethod_enableAudio},
      {"disableAudio", &VWE::OnCallMethod_disableAudio},
      {"startPreview", &VWE::OnCallMethod_startPreview},
      {"stopPreview", &VWE::OnCallMethod_stopPreview},
      {"startAudioRecordingDeviceTest", &VWE::OnCallMethod_startAudioRecordingDeviceTest},
      {"stopAudioRecordingDeviceTest", &VWE::OnCallMethod_stopAudioRecordingDeviceTest},
      {"startEchoTestWithInterval", &VWE::OnCallMethod_startEchoTestWithInterval},
      {"stopEchoTest", &VWE::OnCallMethod_stopEchoTest},
      {"enableAudioVolumeIndication", &VWE::OnCallMethod_enableAudioVolumeIndication},
      {"setChannelProfile", &VWE::OnCallMethod_setChannelProfile},
      {"joinChannel", &VWE::OnCallMethod_joinChannel},
      {"leaveChannel", &VWE::OnCallMethod_leaveChannel},
      {"renewToken", &VWE::OnCallMethod_renewToken},
      {"setVideoProfile", &VWE::OnCallMethod_setVideoProfile},
      {"setVideoEncoderConfiguration", &VWE::OnCallMethod_setVideoEncoderConfiguration},
      {"setClientRole", &VWE::OnCallMethod_setClientRole},
      {"muteLocalAudioStream", &VWE::OnCallMethod_muteLocalAudioStream},
      {"muteRemoteAudioStream", &VWE::OnCallMethod_muteRemoteAudioStream},
      {"muteAllRemoteAudioStreams", &VWE::OnCallMethod_muteAllRemoteAudioStreams},
      {"muteLocalVideoStream", &VWE::OnCallMethod_muteLocalVideoStream},
      {"muteRemoteVideoStream", &VWE::OnCallMethod_muteRemoteVideoStream},
      {"muteAllRemoteVideoStreams", &VWE::OnCallMethod_muteAllRemoteVideoStreams},
      {"startAudioMixing", &VWE::OnCallMethod_startAudioMixing},
      {"stopAudioMixing", &VWE::OnCallMethod_stopAudioMixing},
      {"pauseAudioMixing", &VWE::OnCallMethod_pauseAudioMixing},
      {"resumeAudioMixing", &VWE::OnCallMethod_resumeAudioMixing},
      {"adjustAudioMixingVolume", &VWE::OnCallMethod_adjustAudioMixingVolume},
      {"adjustAudioMixingPlayoutVolume", &VWE::OnCallMethod_adjustAudioMixingPlayoutVolume},
      {"adjustAudioMixingPublishVolume", &VWE::OnCallMethod_adjustAudioMixingPublishVolume},
      {"getAudioMixingDuration", &VWE::OnCallMethod_getAudioMixingDuration},
      {"getAudioMixingCurrentPosition", &VWE::OnCallMethod_getAudioMixingCurrentPosition},
      {"setAudioMixingPosition", &VWE::OnCallMethod_setAudioMixingPosition},
      {"getAudioPlaybackDevices", &VWE::OnCallMethod_getAudioPlaybackDevices},
      {"setAudioPlaybackDevice", &VWE::OnCallMethod_setAudioPlaybackDevice},
      {"getAudioRecordingDevices", &VWE::OnCallMethod_getAudioRecordingDevices},
      {"setAudioRecordingDevice", &VWE::OnCallMethod_setAudioRecordingDevice},
      {"getVideoDevices", &VWE::OnCallMethod_getVideoDevices},
      {"setVideoDevice", &VWE::OnCallMethod_setVideoDevice},
      {"getAudioPlaybackVolume", &VWE::OnCallMethod_getAudioPlaybackVolume},
      {"setAudioPlaybackVolume", &VWE::OnCallMethod_setAudioPlaybackVolume},
      {"getAudioRecordingVolume", &VWE::OnCallMethod_getAudioRecordingVolume},
      {"setAudioRecordingVolume", &VWE::OnCallMethod_setAudioRecordingVolume},
      {"setLogFile", &VWE::OnCallMethod_setLogFile},
      {"setLogFileSize", &VWE::OnCallMethod_setLogFileSize},
      {"setLogFilter", &VWE::OnCallMethod_setLogFilter},
      {"StartPlaybackDeviceTest", &VWE::OnCallMethod_StartPlaybackDeviceTest},
      {"StopPlaybackDeviceTest", &VWE::OnCallMethod_StopPlaybackDeviceTest},
      {"StartAudioDeviceLoopbackTest", &VWE::OnCallMethod_StartAudioDeviceLoopbackTest},
      {"StopAudioDeviceLoopbackTest", &VWE::OnCallMethod_StopAudioDeviceLoopbackTest},
      {"enableLocalAudio", &VWE::OnCallMethod_enableLocalAudio},
      {"enableLocalVideo", &VWE::OnCallMethod_enableLocalVideo},
  };
  // Has to come after the assignment above, which replaces the whole table and would drop any rows
  // added earlier.
  AddEffectHandlers();
}

// Reads its key by hand instead of using RunWithArguments because another call has to run between
// the operation and the answer.
void VWE::OnCallMethod_initialize(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string app_id;
  if (!in.Text("appId", &app_id))
    return method_answer::InvalidArguments(callback, args);
  // The result is held so that the answer carries initialize()'s code. setListener runs whether or
  // not initialize succeeded, and before the caller hears back.
  const int result = initialize(app_id);
  setListener(nullptr, nullptr, nullptr);
  method_answer::Ret(callback, result);
}

void VWE::OnCallMethod_release(const std::string&, Callback* callback) {
  method_answer::Ret(callback, release());
}

// Makes the calling renderer the owner of the engine, with -1 in owner_render_id_ meaning no
// owner. For example, renderer 7 configures first: the owner goes from -1 to 7 and nothing is
// stopped. If 7 configures again, the engine is reconfigured without a stop. If 9 then configures,
// stopRtc() runs, the owner becomes 9, and a later stop request from 7 is ignored.
void VWE::OnCallMethod_configureEngine(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string token, channel, uid;
  int32_t render_id = 0;
  // All four keys are checked before any state changes, so a malformed request neither stops the
  // running engine nor moves its ownership.
  if (!(in.Text("token", &token) && in.Text("channel", &channel) && in.Text("uid", &uid) &&
        in.Int("render_id", &render_id)))
    return method_answer::InvalidArguments(callback, args);
  // A second renderer takes the engine over: the first one's engine ends first.
  if (owner_render_id_ != -1 && owner_render_id_ != render_id)
    stopRtc();
  // Recorded before configureEngine runs and kept whatever it returns, so a renderer whose
  // configuration failed can still send stopRtc or try again.
  owner_render_id_ = render_id;
  method_answer::Ret(callback, configureEngine(token, channel, uid));
}

// Ends the engine on behalf of its owner. The ownership check keeps a late stop from a replaced
// renderer from ending the engine its successor has just configured. Callers must not wait for a
// reply in that case, since the callback is not used.
void VWE::OnCallMethod_stopRtc(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t render_id = 0;
  if (!in.Int("render_id", &render_id))
    return method_answer::InvalidArguments(callback, args);
  // Only the renderer that owns the engine stops it; another one gets no answer.
  if (render_id != owner_render_id_)
    return;
  // Clearing the owner lets the next configureEngine skip the takeover stop. It also means that a
  // repeated stop from the same renderer no longer matches and goes unanswered.
  owner_render_id_ = -1;
  // This object is passed in both roles. The delegates are removed before the engine is stopped,
  // so keep this call ahead of stopRtc().
  removeEffectDelegates(this, this);
  stopRtc();
  // The answer is a fixed 0; whatever stopRtc() reports does not reach the caller.
  method_answer::Ret(callback, 0);
}

// Answers with text through RetText instead of a number. A null version becomes empty text, so the
// caller gets an answer either way.
void VWE::OnCallMethod_getVersion(const std::string&, Callback* callback) {
  const char* version = GetVersion(nullptr);
  method_answer::RetText(callback, version ? version : "");
}

// Neither this handler nor those below it in the file compare the sender with owner_render_id_;
// ownership is checked only when configuring and stopping.
void VWE::OnCallMethod_enableVideo(const std::string&, Callback* callback) {
  method_answer::Ret(callback, enableVideo());
}

void VWE::OnCallMethod_disableVideo(const std::string&, Callback* callback) {
  method_answer::Ret(callback, disableVideo());
}

void VWE::OnCallMethod_enableAudio(const std::string&, Callback* callback) {
  method_answer::Ret(callback, enableAudio());
}

void VWE::OnCallMethod_disableAudio(const std::string&, Callback* callback) {
  method_answer::Ret(callback, disableAudio());
}

void VWE::OnCallMethod_startPreview(const std::string&, Callback* callback) {
  method_answer::Ret(callback, startPreview());
}

void VWE::OnCallMethod_stopPreview(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopPreview());
}

// The type expected under the key comes from the operation's declaration, not from this line.
// Changing the parameter type there changes what callers have to send.
void VWE::OnCallMethod_startAudioRecordingDeviceTest(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::startAudioRecordingDeviceTest, args, callback, "indicateInterval");
}

void VWE::OnCallMethod_stopAudioRecordingDeviceTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopAudioRecordingDeviceTest());
}

void VWE::OnCallMethod_startEchoTestWithInterval(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::startEchoTestWithInterval, args, callback, "inerval");
}

void VWE::OnCallMethod_stopEchoTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopEchoTest());
}

// The first key feeds the first parameter and the second key the second, here and in the other
// handlers with several keys.
void VWE::OnCallMethod_enableAudioVolumeIndication(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::enableAudioVolumeIndication, args, callback, "interval", "smooth");
}

void VWE::OnCallMethod_setChannelProfile(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setChannelProfile, args, callback, "profile");
}

// Takes nothing from the request: the token, channel and uid arrive with configureEngine, so that
// request has to come first.
void VWE::OnCallMethod_joinChannel(const std::string&, Callback* callback) {
  method_answer::Ret(callback, joinChannel());
}

void VWE::OnCallMethod_leaveChannel(const std::string&, Callback* callback) {
  method_answer::Ret(callback, leaveChannel());
}

// Carries only the new token. Unlike a repeated configureEngine, this handler leaves the engine's
// owner alone.
void VWE::OnCallMethod_renewToken(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::renewToken, args, callback, "token");
}

void VWE::OnCallMethod_setVideoProfile(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setVideoProfile, args, callback, "profile", "swapWidthAndHeight");
}

// All four values are required; there is no default for one left out, so a caller changing only
// the bitrate must send the size and frame rate again.
void VWE::OnCallMethod_setVideoEncoderConfiguration(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setVideoEncoderConfiguration, args, callback, "width", "height",
                   "fps", "kBitrate");
}

void VWE::OnCallMethod_setClientRole(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setClientRole, args, callback, "role");
}

// The flag is passed on unchanged, so one method both mutes and unmutes, and false is an ordinary
// request.
void VWE::OnCallMethod_muteLocalAudioStream(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteLocalAudioStream, args, callback, "mute");
}

void VWE::OnCallMethod_muteRemoteAudioStream(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteRemoteAudioStream, args, callback, "uid", "mute");
}

void VWE::OnCallMethod_muteAllRemoteAudioStreams(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteAllRemoteAudioStreams, args, callback, "mute");
}

void VWE::OnCallMethod_muteLocalVideoStream(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteLocalVideoStream, args, callback, "mute");
}

void VWE::OnCallMethod_muteRemoteVideoStream(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteRemoteVideoStream, args, callback, "uid", "mute");
}

void VWE::OnCallMethod_muteAllRemoteVideoStreams(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::muteAllRemoteVideoStreams, args, callback, "mute");
}

// The four keys are all required and go to the operation in this order. The path is handed on as
// received, with no check here that the file exists.
void VWE::OnCallMethod_startAudioMixing(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::startAudioMixing, args, callback, "filePath", "loopback", "replace",
                   "cycle");
}

void VWE::OnCallMethod_stopAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopAudioMixing());
}

void VWE::OnCallMethod_pauseAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, pauseAudioMixing());
}

void VWE::OnCallMethod_resumeAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, resumeAudioMixing());
}

// This handler and the next two read the same "volume" key and differ only in the operation they
// name, so a wrong operation here would compile and go unnoticed.
void VWE::OnCallMethod_adjustAudioMixingVolume(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::adjustAudioMixingVolume, args, callback, "volume");
}

void VWE::OnCallMethod_adjustAudioMixingPlayoutVolume(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::adjustAudioMixingPlayoutVolume, args, callback, "volume");
}

void VWE::OnCallMethod_adjustAudioMixingPublishVolume(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::adjustAudioMixingPublishVolume, args, callback, "volume");
}

// The queried number travels in the same kind of answer as a result code, so the caller has to
// tell a value from an error by knowing which method it called.
void VWE::OnCallMethod_getAudioMixingDuration(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioMixingDuration());
}

void VWE::OnCallMethod_getAudioMixingCurrentPosition(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioMixingCurrentPosition());
}

// The position is passed on as received, with no conversion or range check in this handler.
void VWE::OnCallMethod_setAudioMixingPosition(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setAudioMixingPosition, args, callback, "position");
}

// Device lists go out through Devices, since Ret carries a single number. The list is requested
// anew for each call and not cached here.
void VWE::OnCallMethod_getAudioPlaybackDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getAudioPlaybackDevices());
}

// The id is not compared with the device list here; an unknown one is left to the operation, whose
// result is the answer.
void VWE::OnCallMethod_setAudioPlaybackDevice(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setAudioPlaybackDevice, args, callback, "deviceId");
}

void VWE::OnCallMethod_getAudioRecordingDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getAudioRecordingDevices());
}

void VWE::OnCallMethod_setAudioRecordingDevice(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setAudioRecordingDevice, args, callback, "deviceId");
}

void VWE::OnCallMethod_getVideoDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getVideoDevices());
}

void VWE::OnCallMethod_setVideoDevice(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setVideoDevice, args, callback, "deviceId");
}

void VWE::OnCallMethod_getAudioPlaybackVolume(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioPlaybackVolume());
}

// No range is enforced before the call, so the operation decides what happens to a volume outside
// its limits.
void VWE::OnCallMethod_setAudioPlaybackVolume(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setAudioPlaybackVolume, args, callback, "volume");
}

void VWE::OnCallMethod_getAudioRecordingVolume(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioRecordingVolume());
}

void VWE::OnCallMethod_setAudioRecordingVolume(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setAudioRecordingVolume, args, callback, "volume");
}

void VWE::OnCallMethod_setLogFile(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setLogFile, args, callback, "filePath");
}

void VWE::OnCallMethod_setLogFileSize(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setLogFileSize, args, callback, "size");
}

void VWE::OnCallMethod_setLogFilter(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::setLogFilter, args, callback, "filter");
}

// The capital first letter matches the operation's name and the table row, unlike most methods
// here; callers have to send it the same way.
void VWE::OnCallMethod_StartPlaybackDeviceTest(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::StartPlaybackDeviceTest, args, callback, "testAudioFilePath");
}

void VWE::OnCallMethod_StopPlaybackDeviceTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, StopPlaybackDeviceTest());
}

void VWE::OnCallMethod_StartAudioDeviceLoopbackTest(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::StartAudioDeviceLoopbackTest, args, callback, "indicationInterval");
}

void VWE::OnCallMethod_StopAudioDeviceLoopbackTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, StopAudioDeviceLoopbackTest());
}

// The page's switch of its own microphone or camera travels as {"enabled": bool}.
void VWE::OnCallMethod_enableLocalAudio(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::enableLocalAudio, args, callback, "enabled");
}

// Uses the same "enabled" key as enableLocalAudio, so the method name alone tells a camera request
// from a microphone one.
void VWE::OnCallMethod_enableLocalVideo(const std::string& args, Callback* callback) {
  RunWithArguments(this, &VWE::enableLocalVideo, args, callback, "enabled");
}
