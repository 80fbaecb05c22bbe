// The page methods of the live-class object, one row each of the bridge's method table in
// the order they are put on the page object. A handler reads its arguments (a method that reads
// arguments the page did not pass answers -1 and logs "<tag>_fail"), calls one wrapper operation
// and answers its result; every page call is handled (the page never gets an exception). The
// device-list and asynchronous rows are in vela_bridge_devices.cc, the effect rows in
// vela_bridge_effects.cc.
#include <string>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "pagehost/rtc/vela_bridge.h"

namespace {

using Call = VelaBridge::Call;

// Builds the name that log lines carry: Tag("joinChannel") gives "VelaBridge::joinChannel", and
// Enough appends "_fail" to it.
std::string Tag(const char* method) {
  return std::string("VelaBridge::") + method;
}

// True when at least |count| arguments came; otherwise logs "<tag>_fail" and, when
// |answer| is set, answers -1.
bool Enough(const Call& call, size_t count, const char* method, bool answer = true) {
  // Handlers index the argument list directly, so this check has to pass before they read
  // anything. Surplus arguments also pass and are simply not read.
  if (call.arguments.size() >= count)
    return true;
  // |method| is the log name, which need not be the row's page name: enableSendDualStream called
  // with no arguments logs "VelaBridge::EnableSendDualStream_fail".
  util::SCString(Tag(method) + "_fail", "");
  if (answer)
    call.retval = CefV8Value::CreateInt(-1);
  // When |answer| is false, retval has not been touched at this point, so the page does not
  // receive -1 from here.
  return false;
}

// The three readers do no bounds check: |index| must be below the count already passed to Enough.
// They do not check the value's type either; the caller gets whatever the CEF getter returns for
// it.
std::string TextArg(const Call& call, size_t index) {
  return call.arguments[index]->GetStringValue().ToString();
}
int IntArg(const Call& call, size_t index) {
  return call.arguments[index]->GetIntValue();
}
bool BoolArg(const Call& call, size_t index) {
  return call.arguments[index]->GetBoolValue();
}

// Answers |result| and logs it under |method|'s tag.
void Answer(const Call& call, const char* method, int result) {
  // Writes one log line on each call, whatever the result, which is why getters that a page polls
  // use VELA_POLLED instead of this.
  call.retval = CefV8Value::CreateInt(result);
  util::SCString(Tag(method), std::to_string(result));
}

// A fallback option's value: "DISABLED" 0, "VIDEO_STREAM_LOW" 1, "AUDIO_ONLY" 2, else -1.
int FallbackOption(const std::string& option) {
  // The comparison is exact, including case: "AUDIO_ONLY" gives 2, but "audio_only" gives -1. The
  // callers treat -1 differently: the local publish row turns it into 0, the remote subscribe row
  // refuses the call.
  if (option == "DISABLED")
    return 0;
  if (option == "VIDEO_STREAM_LOW")
    return 1;
  if (option == "AUDIO_ONLY")
    return 2;
  return -1;
}

// A user priority's value: "LOW" 0, "MEDIUM" 100, "HIGH" 200, else -1.
int UserPriority(const std::string& priority) {
  // Since 0 is a real priority ("LOW"), a caller must test for a negative value, not for zero, to
  // recognise an unknown name.
  if (priority == "LOW")
    return 0;
  if (priority == "MEDIUM")
    return 100;
  if (priority == "HIGH")
    return 200;
  return -1;
}

// The log key of a getter's answer that counts every different value as a change.
long long EveryValue(int answer) {
  // The result is widened to the key type of the change log. With this key the answers 40, 40, 41
  // count as a change at 41 but not at the second 40; a coarser key function would merge
  // neighbouring values.
  return answer;
}

// The echo test's interval: 0 and anything above 10 become 3.
int EchoInterval(int interval) {
  // The || binds tighter than the ?:, so both tests choose the 3. Traced: 0 gives 3, 10 stays 10,
  // 11 gives 3. A negative interval matches neither test and is passed on as it is.
  return interval == 0 || interval > 10 ? 3 : interval;
}

}  // namespace

// One row per shape of handler: no arguments; one integer, boolean or text.
#define VELA_NO_ARGS(name)                                                             \
  {                                                                                    \
#name, [](VelaBridge & b, const Call& c) { Answer(c, #name, b.wrapper_->name()); } \
  }
// A getter that a page may call many times a second: its answer is logged when its key
// (|Key| of the answer) changes, not on every call.
#define VELA_POLLED(name, Key)                                \
  {                                                           \
#name, [](VelaBridge& b, const Call& c) {                   \
      const int result = b.wrapper_->name();                  \
      c.retval = CefV8Value::CreateInt(result);               \
      if (b.answer_log_.Changed(#name, Key(result)))          \
        util::SCString(Tag(#name), std::to_string(result));   \
    } \
  }
// |name| is used three times: as the page's method name, as the log tag and as the wrapper member
// that is called. A row fits this shape only when all three are spelled alike; otherwise it is
// written out in full. |Read| is one of the argument readers and runs only after Enough has
// passed, so index 0 exists.
#define VELA_ONE(name, Read)                         \
  {                                                  \
#name, [](VelaBridge& b, const Call& c) {          \
      if (Enough(c, 1, #name))                       \
        Answer(c, #name, b.wrapper_->name(Read(c, 0))); \
    } \
  }

// The table belongs to the class, not to one bridge: the handlers capture nothing and receive the
// bridge they work on as |b|. Because the lambdas are written inside a member function, they may
// use the class's non-public members, so a handler moved out to a free function could lose that
// access.
const BridgeMethods<VelaBridge>& VelaBridge::Methods() {
  // Built once, on the first call, and constant from then on; the language makes that first
  // initialisation thread-safe.
  static const BridgeMethods<VelaBridge> methods = {
      {"initialize",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 1, "initialize"))
           return;
         const std::string app_id = TextArg(c, 0);
         // The bridge registers itself before the engine is initialised, so events raised during
         // or right after initialize already have a receiver. The same object is passed for each
         // listener and delegate role.
         b.wrapper_->setListener(&b, &b, &b);
         b.wrapper_->setEffectDelegates(&b, &b);
         Answer(c, "initialize", b.wrapper_->initialize(app_id));
       }},
      {"release",
       [](VelaBridge& b, const Call& c) {
         b.wrapper_->release();
         // The page is answered 0 whatever happened in the wrapper; the log line carries no result
         // either.
         c.retval = CefV8Value::CreateInt(0);
         util::SCString(Tag("release"), "");
       }},
      {"configureEngine",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 3, "configureEngine"))
           return;
         const std::string token = TextArg(c, 0), channel = TextArg(c, 1), uid = TextArg(c, 2);
         // Set before the engine is configured, because IsLocalUid compares each frame's uid with
         // it: a frame arriving under this uid must already count as the local camera and not as a
         // remote user.
         b.SetLocalUid(uid);
         // The browser's identifier goes along as the render id; without a browser it is 0.
         const int render_id = b.m_browser ? b.m_browser->GetIdentifier() : 0;
         const int result = b.wrapper_->configureEngine(token, channel, uid, render_id);
         c.retval = CefV8Value::CreateInt(result);
         // Logs the channel instead of the result, so a failed call shows only in the page's
         // answer. This is why the row sets retval itself and does not use Answer.
         util::SCString(Tag("configureEngine"), channel);
       }},
      VELA_NO_ARGS(enableVideo),
      VELA_NO_ARGS(disableVideo),
      VELA_NO_ARGS(enableAudio),
      VELA_NO_ARGS(disableAudio),
      VELA_NO_ARGS(startPreview),
      VELA_NO_ARGS(stopPreview),
      VELA_ONE(startAudioRecordingDeviceTest, IntArg),
      VELA_NO_ARGS(stopAudioRecordingDeviceTest),
      {"startEchoTestWithInterval",
       [](VelaBridge& b, const Call& c) {
         // The interval is normalised before the wrapper sees it: a page passing 0 or 60 starts
         // the test with 3, one passing 5 keeps 5.
         if (Enough(c, 1, "startEchoTestWithInterval"))
           Answer(c, "startEchoTestWithInterval",
                  b.wrapper_->startEchoTestWithInterval(EchoInterval(IntArg(c, 0))));
       }},
      VELA_NO_ARGS(stopEchoTest),
      {"enableAudioVolumeIndication",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 2, "enableAudioVolumeIndication"))
           Answer(c, "enableAudioVolumeIndication",
                  b.wrapper_->enableAudioVolumeIndication(IntArg(c, 0), IntArg(c, 1)));
       }},
      VELA_ONE(setChannelProfile, IntArg),
      VELA_NO_ARGS(joinChannel),
      VELA_NO_ARGS(leaveChannel),
      VELA_ONE(renewToken, TextArg),
      {"setVideoProfile",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 2, "setVideoProfile"))
           Answer(c, "setVideoProfile", b.wrapper_->setVideoProfile(IntArg(c, 0), BoolArg(c, 1)));
       }},
      {"setVideoEncoderConfiguration",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 4, "setVideoEncoderConfiguration"))
           Answer(c, "setVideoEncoderConfiguration",
                  b.wrapper_->setVideoEncoderConfiguration(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2),
                                                           IntArg(c, 3)));
       }},
      VELA_ONE(setClientRole, IntArg),
      ListenerMethod<VelaBridge>(Listener::kAdd),
      ListenerMethod<VelaBridge>(Listener::kRemove),
      VELA_ONE(muteLocalAudioStream, BoolArg),
      {"muteRemoteAudioStream",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 2, "muteRemoteAudioStream"))
           Answer(c, "muteRemoteAudioStream",
                  b.wrapper_->muteRemoteAudioStream(TextArg(c, 0), BoolArg(c, 1)));
       }},
      VELA_ONE(muteAllRemoteAudioStreams, BoolArg),
      VELA_ONE(muteLocalVideoStream, BoolArg),
      {"muteRemoteVideoStream",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 2, "muteRemoteVideoStream"))
           Answer(c, "muteRemoteVideoStream",
                  b.wrapper_->muteRemoteVideoStream(TextArg(c, 0), BoolArg(c, 1)));
       }},
      VELA_ONE(muteAllRemoteVideoStreams, BoolArg),
      {"startAudioMixing",
       [](VelaBridge& b, const Call& c) {
         // The fourth argument is read as a boolean and handed over as 1 or 0, so the wrapper
         // never receives another number in that place.
         if (Enough(c, 4, "startAudioMixing"))
           Answer(c, "startAudioMixing",
                  b.wrapper_->startAudioMixing(TextArg(c, 0), BoolArg(c, 1), BoolArg(c, 2),
                                               BoolArg(c, 3) ? 1 : 0));
       }},
      VELA_NO_ARGS(stopAudioMixing),
      VELA_NO_ARGS(pauseAudioMixing),
      VELA_NO_ARGS(resumeAudioMixing),
      VELA_ONE(adjustAudioMixingVolume, IntArg),
      VELA_ONE(adjustAudioMixingPlayoutVolume, IntArg),
      VELA_ONE(adjustAudioMixingPublishVolume, IntArg),
      VELA_POLLED(getAudioMixingDuration, EveryValue),
      VELA_POLLED(getAudioMixingCurrentPosition, MixingPositionLogKey),
      VELA_ONE(setAudioMixingPosition, IntArg),
      {"getAudioPlaybackDevices", &VelaBridge::GetAudioPlaybackDevices},
      {"setAudioPlaybackDevice", &VelaBridge::SetAudioPlaybackDevice},
      {"getAudioRecordingDevices", &VelaBridge::GetAudioRecordingDevices},
      {"setAudioRecordingDevice", &VelaBridge::SetAudioRecordingDevice},
      {"getVideoDevices", &VelaBridge::GetVideoDevices},
      {"setVideoDevice", &VelaBridge::SetVideoDevice},
      VELA_POLLED(getAudioPlaybackVolume, EveryValue),
      {"getAudioPlaybackVolumeAsync", &VelaBridge::GetAudioPlaybackVolumeAsync},
      VELA_ONE(setAudioPlaybackVolume, IntArg),
      VELA_POLLED(getAudioRecordingVolume, EveryValue),
      {"getAudioRecordingVolumeAsync", &VelaBridge::GetAudioRecordingVolumeAsync},
      VELA_ONE(setAudioRecordingVolume, IntArg),
      VELA_ONE(setLogFile, TextArg),
      // The page's name for the log-file size.
      {"setLosetLogFileSizegFile",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 1, "setLogFileSize"))
           Answer(c, "setLogFileSize", b.wrapper_->setLogFileSize(IntArg(c, 0)));
       }},
      VELA_ONE(setLogFilter, IntArg),
      {"startPlaybackDeviceTest",
       [](VelaBridge& b, const Call& c) {
         // |path| is a local that lives until the handler returns, so the pointer from c_str() is
         // valid for the whole wrapper call, but not beyond it.
         const std::string path = util::WideToAnsi(util::GetExeDir()) + "/device_check_voice.mp3";
         Answer(c, "startPlaybackDeviceTest",
                b.wrapper_ ? b.wrapper_->StartPlaybackDeviceTest(path.c_str()) : -1);
       }},
      {"stopPlaybackDeviceTest",
       [](VelaBridge& b, const Call& c) {
         // Without a wrapper the answer is -1, and it is logged like any other result.
         Answer(c, "stopPlaybackDeviceTest",
                b.wrapper_ ? b.wrapper_->StopPlaybackDeviceTest() : -1);
       }},
      {"startAudioDeviceLoopbackTest",
       [](VelaBridge& b, const Call& c) {
         // The page can get -1 in two ways that only the log tells apart: too few arguments log
         // the "_fail" tag, while an absent wrapper logs "-1" under the plain tag.
         if (Enough(c, 1, "startAudioDeviceLoopbackTest"))
           Answer(c, "startAudioDeviceLoopbackTest",
                  b.wrapper_ ? b.wrapper_->StartAudioDeviceLoopbackTest(IntArg(c, 0)) : -1);
       }},
      {"stopAudioDeviceLoopbackTest",
       [](VelaBridge& b, const Call& c) {
         Answer(c, "stopAudioDeviceLoopbackTest",
                b.wrapper_ ? b.wrapper_->StopAudioDeviceLoopbackTest() : -1);
       }},
      {"getVersion",
       [](VelaBridge& b, const Call& c) {
         const char* version = b.wrapper_->GetVersion(nullptr);
         // A null version becomes an empty text here, because building a std::string from a null
         // pointer is undefined. The answer is a string, so Answer, which takes an integer, cannot
         // be used.
         const std::string text = version ? version : "";
         c.retval = CefV8Value::CreateString(text);
         util::SCString(Tag("getVersion"), text);
       }},
      {"getVersionAsync", &VelaBridge::GetVersionAsync},
      VELA_ONE(enableLocalVideo, BoolArg),
      VELA_ONE(enableLocalAudio, BoolArg),
      VELA_ONE(setHostName, TextArg),
      VELA_ONE(setRtcWebsocketHostName, TextArg),
      {"enableSendDualStream",
       [](VelaBridge& b, const Call& c) {
         // Passing false keeps Enough from answering -1, and the wrapper's call is not answered
         // either, so this row sets no retval on either path.
         if (Enough(c, 1, "EnableSendDualStream", false))
           b.wrapper_->enableSendDualStream(BoolArg(c, 0));
       }},
      {"enableRecvDualStream",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 1, "EnableRecvDualStream", false))
           b.wrapper_->enableRecvDualStream(BoolArg(c, 0));
       }},
      {"setRemoteDefaultVideoStreamType",
       [](VelaBridge& b, const Call& c) {
         // The log tag begins with a capital letter while the page's name does not; a search of
         // the log has to use the spelling given here.
         if (Enough(c, 1, "SetRemoteDefaultVideoStreamType"))
           Answer(c, "SetRemoteDefaultVideoStreamType",
                  b.wrapper_->setRemoteDefaultVideoStreamType(IntArg(c, 0)));
       }},
      {"setRemoteVideoStreamType",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 2, "SetRemoteVideoStreamType"))
           Answer(c, "SetRemoteVideoStreamType",
                  b.wrapper_->setRemoteVideoStreamType(TextArg(c, 0), IntArg(c, 1)));
       }},
      {"setVideoLowStreamResolution",
       [](VelaBridge& b, const Call& c) {
         if (Enough(c, 4, "SetVideoLowStreamResolution"))
           Answer(c, "SetVideoLowStreamResolution",
                  b.wrapper_->setVideoLowStreamResolution(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2),
                                                          IntArg(c, 3)));
       }},
      VELA_ONE(setEnvironmentMode, TextArg),
      {"setReportEntry",
       [](VelaBridge& b, const Call& c) {
         // Only the failure is answered: too few arguments give -1, while a stored entry leaves
         // retval unset.
         if (!Enough(c, 2, "setReportEntry"))
           return;
         const std::string key = TextArg(c, 0), value = TextArg(c, 1);
         b.SetReportEntry(key, value);
         // Key "a" with value "1" is logged as "k:a,v:1".
         util::SCString(Tag("setReportEntry"), "k:" + key + ",v:" + value);
       }},
      {"setMaxSEIdataSize",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 1, "setMaxSEIdataSize"))
           return;
         // The limit is kept on the bridge and not sent to the wrapper, so the answer 0 below says
         // only that the value was stored.
         b.sei_max_size_ = IntArg(c, 0);
         util::SCString(Tag("setMaxSEIdataSize"),
                        "SEI data max size:" + std::to_string(b.sei_max_size_));
         c.retval = CefV8Value::CreateInt(0);
       }},
      {"sendSEIdata",
       [](VelaBridge& b, const Call& c) {
         // The text goes to the bridge's QueueSEI, not straight to the wrapper. Nothing is
         // answered on that path, so the page learns of a failure here only when it passed no
         // argument.
         if (Enough(c, 1, "sendSEIdata"))
           b.QueueSEI(TextArg(c, 0));
       }},
      {"setupLocalPublishFallbackOption",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 1, "setupLocalPublishFallbackOption"))
           return;
         const std::string option = TextArg(c, 0);
         // The page's own text is logged before it is mapped, so an unknown option can still be
         // recognised in the log.
         util::SCString(Tag("setupLocalPublishFallbackOption"), option);
         const int value = FallbackOption(option);
         // An unknown option falls back to 0, the same as "DISABLED", and the wrapper is still
         // called: "AUDIO_ONLY" passes 2, "audio_only" maps to -1 and passes 0.
         Answer(c, "SetupLocalPublishFallbackOption",
                b.wrapper_->setupLocalPublishFallbackOption(value < 0 ? 0 : value));
       }},
      {"setupRemoteSubscribeFallbackOption",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 1, "setupRemoteSubscribeFallbackOption"))
           return;
         const std::string option = TextArg(c, 0);
         util::SCString(Tag("setupRemoteSubscribeFallbackOption"), option);
         const int value = FallbackOption(option);
         // Unlike the local option, an unknown text is refused here: the page gets -1 and the
         // wrapper is not called, so this call leaves its setting alone. The only log line is then
         // the one with the option's text.
         if (value < 0) {
           c.retval = CefV8Value::CreateInt(-1);
           return;
         }
         Answer(c, "setupRemoteSubscribeFallbackOption",
                b.wrapper_->setupRemoteSubscribeFallbackOption(value));
       }},
      {"setRemoteUserPriority",
       [](VelaBridge& b, const Call& c) {
         if (!Enough(c, 2, "setRemoteUserPriority"))
           return;
         const std::string uid = TextArg(c, 0), priority = TextArg(c, 1);
         util::SCString(Tag("setRemoteUserPriority"), "uid:" + uid + "type:" + priority);
         const int value = UserPriority(priority);
         // "LOW" maps to 0 and has to pass, hence the test for negative values only. An unknown
         // priority answers -1 without reaching the wrapper.
         if (value < 0) {
           c.retval = CefV8Value::CreateInt(-1);
           return;
         }
         // |uid| is a named local, so the pointer handed over stays valid until the wrapper call
         // returns.
         Answer(c, "SetRemoteUserPriority", b.wrapper_->setRemoteUserPriority(uid.c_str(), value));
       }},
      {"enableEffect", &VelaBridge::EnableEffect},
      {"setInitModulePath", &VelaBridge::SetInitModulePath},
      {"setEffectNodes", &VelaBridge::SetEffectNodes},
      {"addEffectNodes", &VelaBridge::AddEffectNodes},
      {"removeEffectNodes", &VelaBridge::RemoveEffectNodes},
      {"updateNode", &VelaBridge::UpdateNode},
      {"getNodeValue", &VelaBridge::GetNodeValue},
      {"startHandDetect", &VelaBridge::StartHandDetectMethod},
      {"stopHandDetect", &VelaBridge::StopHandDetectMethod},
      {"setColorFilter", &VelaBridge::SetColorFilterMethod},
      {"setColorFilterIntensity", &VelaBridge::SetColorFilterIntensityMethod},
      {"SetAlgoModelPath", &VelaBridge::SetAlgoModelPath},
      {"uniformFetchEffectList", &VelaBridge::UniformFetchEffectList},
      {"initLookHub", &VelaBridge::InitLookHubMethod},
      {"fetchEffectResource", &VelaBridge::FetchEffectResource},
      {"getEffectListPaths", &VelaBridge::GetEffectListPaths},
      {"fetchEffectResourceByEffectId", &VelaBridge::FetchEffectResourceByEffectId},
      {"getEffectListPathsByEffectId", &VelaBridge::GetEffectListPathsByEffectId},
  };
  // The reference stays good after the return because the table is a function-level static.
  return methods;
}

#undef VELA_NO_ARGS
#undef VELA_POLLED
#undef VELA_ONE
