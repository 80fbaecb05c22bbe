// The engine's events in process, row by row: each event the live-class object handles reaches
// the page's listener with its name, its arguments in order and their script types, moves the
// joined flag and writes its log line, whether it arrives on the renderer thread, on an
// engine thread, or on an engine thread through the in-process wrapper; and the in-process
// wrapper passes each event on unchanged (or not at all) and keeps its join state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/sc_reporter.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper.h"
#include "pagehost/tests/fake_page_values.h"
#include "platform/velaengine/tests/event_call_text.h"
#include "tests/support/temp_dir.h"

namespace {

using Handler = velartc::IVelaRtcEngineEventHandler;

// The in-process wrapper without an engine (events need none), whose join state a test sets.
class EnginelessWrapper : public VelaWrapper {
 public:
  using VelaWrapperBase::SetJoinState;
  int configureEngine(std::string, std::string, std::string, int) override { return 0; }
};

// Every event operation as one line "Name(argument, ...)": numbers by value, texts, arrays and
// records by address, so a listener handed the very arguments the engine gave records the
// same line as the engine's own call.
struct Addresses {
  template <typename T>
  static std::string Format(const T& value) {
    char address[32];
    if constexpr (std::is_arithmetic_v<T>)
      return std::to_string(value);
    else if constexpr (std::is_same_v<T, velatest::event_text::Speakers>)
      snprintf(address, sizeof(address), "%p", static_cast<const void*>(value.list));
    else if constexpr (std::is_pointer_v<T>)
      snprintf(address, sizeof(address), "%p", static_cast<const void*>(value));
    else
      snprintf(address, sizeof(address), "&%p", static_cast<const void*>(&value));
    return address;
  }
  template <typename... Args>
  static std::string Call(const char* name, const Args&... args) {
    return velatest::event_text::CallWritten(
        name, [](const auto& value) { return Format(value); }, args...);
  }
};
using EventLog = velatest::EventCallText<Handler, Addresses>;

// A script value with its type: "s:text", "i:3", "d:0.25", "b:true", arrays "[...]", objects
// "{key=value,...}" in key order.
std::string Typed(const CefRefPtr<CefV8Value>& value) {
  if (value->IsString())
    return "s:" + value->GetStringValue().ToString();
  if (value->IsBool())
    return value->GetBoolValue() ? "b:true" : "b:false";
  if (value->IsInt())
    return "i:" + std::to_string(value->GetIntValue());
  if (value->IsDouble()) {
    char number[32];
    snprintf(number, sizeof(number), "d:%g", value->GetDoubleValue());
    return number;
  }
  std::string out;
  if (value->IsArray()) {
    for (int i = 0; i < value->GetArrayLength(); ++i)
      out += (i ? "," : "") + Typed(value->GetValue(i));
    return "[" + out + "]";
  }
  if (value->IsObject()) {
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (const CefString& key : keys)
      out += (out.empty() ? "" : ",") + key.ToString() + "=" + Typed(value->GetValue(key));
    return "{" + out + "}";
  }
  return "?";
}

std::string Typed(const CefV8ValueList& arguments) {
  std::string out;
  for (const CefRefPtr<CefV8Value>& value : arguments)
    out += (out.empty() ? "" : ",") + Typed(value);
  return out;
}

// How an event that arrives off the renderer thread reaches it.
enum class Hop {
  kNone,          // no page event
  kReentry,       // numbers by value, the same operation again
  kCopy,          // texts copied to the event's delivery, whose line ends in "Inner"
  kAlwaysPosted,  // a copy of the record, posted from the renderer thread too
  kVolume,        // the speakers copied
};

enum class Joined { kKeeps, kSets, kClears };

struct EventCase {
  const char* event;
  void (*raise)(Handler*);
  bool passed_on;        // by the in-process wrapper
  const char* listener;  // null: no page event
  const char* arguments;
  Hop hop;
  Joined joined;
  const char* message;               // null: no log line
  bool on_arrival;                   // written where the event arrives, before any hop
  const char* tag = nullptr;         // null: "VelaBridge::" and the event
  const char* posted_tag = nullptr;  // null: the tag, with "Inner" for a copied event
  const char* emission_line = nullptr;
};

const velartc::SpeakerVolume kSpeakers[] = {{"", 5}, {"t", 7}};
const velartc::SpeakerVolume kNullUidSpeaker[] = {{nullptr, 3}};
const velartc::RtcStats kRtcStats{};
const velartc::LocalAudioStats kLocalAudioStats{0.5f, 32, 1, 2000};
// uid, audioLossRate, receivedKBitrate, stallCount, stallDuration, e2eDelay, quality,
// statsInterval.
const velartc::RemoteAudioStats kRemoteAudioStats{"t", 0.75f, 48, 2, 30, 120, 4, 2000};
const velartc::RemoteAudioStats kNullUidAudioStats{nullptr, 1.5f, 1, 2, 3, 4, 5, 6};
// Two raw fields, sentKBitrate, sentFrameRate, encoderOutputFrameRate,
// rendererOutputFrameRate, targetKBitrate, targetFrameRate, statsInterval, three more.
const velartc::LocalVideoStats kLocalVideoStats{1, 2, 300, 15, 14, 13, 400, 16, 2000, 640, 360, 99};
// uid, width, height, videoLossRate, receivedKBitrate, decoderOutputFrameRate,
// rendererOutputFrameRate, stallCount, stallDuration, e2eDelay, isScreen, rxStreamType,
// statsInterval, frozenRate.
const velartc::RemoteVideoStats kRemoteVideoStats{"t", 640, 360, 0.25f, 500, 15,   14,
                                                  3,   60,  90,  true,  1,   2000, 7};
const velartc::StreamInfo kStream{"s1", "t", false, true, true, nullptr, 0};
const velartc::StreamSubscription kSubscription{};
velartc::HandBoxResult hand_result{};
const char kStreamData[] = "hi\0there";

constexpr Hop R = Hop::kReentry, C = Hop::kCopy, P = Hop::kAlwaysPosted, B = Hop::kVolume,
              kNo = Hop::kNone;
constexpr Joined kKeeps = Joined::kKeeps;

// Every operation of the engine's event interface, in its order.
const EventCase kEvents[] = {
    {"OnJoinChannelSuccess", [](Handler* h) { h->OnJoinChannelSuccess("c", "t", 9); }, true,
     "onJoinChannelSuccess", "s:c,s:t,i:9", C, Joined::kSets, "t", false},
    {"OnRejoinChannelSuccess", [](Handler* h) { h->OnRejoinChannelSuccess("c", "t", 8); }, true,
     "onRejoinChannelSuccess", "s:c,s:t,i:8", C, Joined::kSets, "c", false},
    {"OnWarning", [](Handler* h) { h->OnWarning(11); }, false, "onWarning", "i:11", R, kKeeps, "11",
     false},
    {"OnError", [](Handler* h) { h->OnError(17); }, true, "onError", "i:17", R, kKeeps, "17",
     false},
    {"OnAudioQuality", [](Handler* h) { h->OnAudioQuality("t", 3, 65535, 2); }, true,
     "onAudioQuality", "s:t,i:3,i:65535,i:2", C, kKeeps, nullptr, false},
    // The local user's entry (empty uid) carries the local user id.
    {"OnAudioVolumeIndication", [](Handler* h) { h->OnAudioVolumeIndication(kSpeakers, 2, 12); },
     true, "onAudioVolumeIndication", "[{uid=s:student,volume=i:5},{uid=s:t,volume=i:7}],i:2,i:12",
     B, kKeeps, nullptr, false},
    {"OnLeaveChannel", [](Handler* h) { h->OnLeaveChannel(kRtcStats); }, true, "onLeaveChannel", "",
     P, Joined::kClears, "student", true, nullptr, nullptr,
     "VelaBridge::OnLeaveChannelOnRenderThread"},
    {"OnRtcStats", [](Handler* h) { h->OnRtcStats(kRtcStats); }, true, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnAudioDeviceStateChanged", [](Handler* h) { h->OnAudioDeviceStateChanged("mic", 1, 2); },
     true, "onAudioDeviceStateChanged", "s:mic,i:1,i:2", C, kKeeps, "mic 1 2", false},
    {"OnAudioMixingFinished", [](Handler* h) { h->OnAudioMixingFinished(); }, true,
     "onAudioMixingFinished", "", R, kKeeps, nullptr, false},
    {"OnReserved11", [](Handler* h) { h->OnReserved11(1, 2); }, false, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnRemoteAudioMixingBegin", [](Handler* h) { h->OnRemoteAudioMixingBegin(); }, true,
     "onRemoteAudioMixingBegin", "", R, kKeeps, nullptr, false},
    {"OnRemoteAudioMixingEnd", [](Handler* h) { h->OnRemoteAudioMixingEnd(); }, true,
     "onRemoteAudioMixingEnd", "", R, kKeeps, nullptr, false},
    {"OnAudioEffectFinished", [](Handler* h) { h->OnAudioEffectFinished(4); }, true,
     "onAudioEffectFinished", "i:4", R, kKeeps, nullptr, false},
    {"OnNetworkQuality", [](Handler* h) { h->OnNetworkQuality("t", 1, 2); }, true,
     "onNetworkQuality", "s:t,i:1,i:2", C, kKeeps, nullptr, false},
    {"OnLastmileQuality", [](Handler* h) { h->OnLastmileQuality(3); }, true, "onLastmileQuality",
     "i:3", R, kKeeps, nullptr, false},
    {"OnUserJoined", [](Handler* h) { h->OnUserJoined("t", 3); }, true, "onUserJoined", "s:t,i:3",
     C, kKeeps, "t", false},
    {"OnUserOffline", [](Handler* h) { h->OnUserOffline("t", 1); }, true, "onUserOffline",
     "s:t,i:1", C, kKeeps, "t", false},
    {"OnUserMuteAudio", [](Handler* h) { h->OnUserMuteAudio("t", true); }, true, "onUserMuteAudio",
     "s:t,b:true", C, kKeeps, "t 1", false},
    {"OnUserEnableAudio", [](Handler* h) { h->OnUserEnableAudio("t", true); }, true, nullptr, "",
     kNo, kKeeps, "t", true},
    {"OnUserEnableLocalAudio", [](Handler* h) { h->OnUserEnableLocalAudio("t", false); }, true,
     nullptr, "", kNo, kKeeps, "t", true},
    {"OnApiCallExecuted", [](Handler* h) { h->OnApiCallExecuted(-2, "join", "ok"); }, true,
     "onApiCallExecuted", "i:-2,s:join,s:ok", C, kKeeps, nullptr, false},
    {"OnLocalAudioStats", [](Handler* h) { h->OnLocalAudioStats(kLocalAudioStats); }, true, nullptr,
     "", kNo, kKeeps, nullptr, false},
    // The loss rate as an integer, toward zero.
    {"OnRemoteAudioStats", [](Handler* h) { h->OnRemoteAudioStats(kRemoteAudioStats); }, true,
     "onRemoteAudioStats",
     "{uid=s:t,stallCount=i:2,stallDuration=i:30,e2eDelay=i:120,audioLossRate=i:0,"
     "statsInterval=i:2000,receivedKBitrate=i:48}",
     P, kKeeps, nullptr, false},
    {"OnConnectionLost", [](Handler* h) { h->OnConnectionLost(); }, true, "onConnectionLost", "", R,
     kKeeps, "", false},
    {"OnConnectionInterrupted", [](Handler* h) { h->OnConnectionInterrupted(); }, true,
     "onConnectionInterrupted", "", R, kKeeps, "", false},
    {"OnConnectionBanned", [](Handler* h) { h->OnConnectionBanned(); }, true, "onConnectionBanned",
     "", R, kKeeps, "", false},
    {"OnRefreshRecordingServiceStatus", [](Handler* h) { h->OnRefreshRecordingServiceStatus(1); },
     true, nullptr, "", kNo, kKeeps, nullptr, false},
    // The data up to its first zero byte, the engine's length beside it.
    {"OnStreamMessage", [](Handler* h) { h->OnStreamMessage("t", 2, kStreamData, 8); }, true,
     "onStreamMessage", "s:t,i:2,s:hi,i:8", C, kKeeps, nullptr, false},
    {"OnStreamMessageError", [](Handler* h) { h->OnStreamMessageError("t", 2, 3, 4, 5); }, true,
     "onStreamMessageError", "s:t,i:2,i:3,i:4,i:5", C, kKeeps, nullptr, false},
    {"OnMediaEngineLoadSuccess", [](Handler* h) { h->OnMediaEngineLoadSuccess(); }, true,
     "onMediaEngineLoadSuccess", "", R, kKeeps, "", false},
    {"OnMediaEngineStartCallSuccess", [](Handler* h) { h->OnMediaEngineStartCallSuccess(); }, true,
     "onMediaEngineStartCallSuccess", "", R, kKeeps, "", false},
    {"OnRequestToken", [](Handler* h) { h->OnRequestToken(); }, true, "onRequestToken", "", R,
     kKeeps, "", false},
    {"OnFirstLocalAudioFrame", [](Handler* h) { h->OnFirstLocalAudioFrame(6); }, true,
     "onFirstLocalAudioFrame", "i:6", R, kKeeps, "", false},
    {"OnFirstRemoteAudioFrame", [](Handler* h) { h->OnFirstRemoteAudioFrame("t", 6); }, true,
     "onFirstRemoteAudioFrame", "s:t,i:6", C, kKeeps, "t", false},
    {"OnActiveSpeaker", [](Handler* h) { h->OnActiveSpeaker("t"); }, true, "onActiveSpeaker", "s:t",
     C, kKeeps, "t", false},
    {"OnClientRoleChanged", [](Handler* h) { h->OnClientRoleChanged(1, 2); }, true,
     "onClientRoleChanged", "i:1,i:2", R, kKeeps, "1 2", false},
    {"OnAudioDeviceVolumeChanged", [](Handler* h) { h->OnAudioDeviceVolumeChanged(0, 80, false); },
     true, "onAudioDeviceVolumeChanged", "i:0,i:80,b:false", R, kKeeps, nullptr, false},
    {"OnStreamPublished", [](Handler* h) { h->OnStreamPublished("rtmp://u", -1); }, true,
     "onStreamPublished", "s:rtmp://u,i:-1", C, kKeeps, nullptr, false},
    {"OnStreamUnpublished", [](Handler* h) { h->OnStreamUnpublished("rtmp://u"); }, true,
     "onStreamUnpublished", "s:rtmp://u", C, kKeeps, nullptr, false},
    {"OnTranscodingUpdated", [](Handler* h) { h->OnTranscodingUpdated(); }, true,
     "onTranscodingUpdated", "", R, kKeeps, nullptr, false},
    {"OnPublishingRequestAnswered", [](Handler* h) { h->OnPublishingRequestAnswered("o", 1, 0); },
     true, nullptr, "", kNo, kKeeps, nullptr, false},
    {"OnPublishingRequestReceived", [](Handler* h) { h->OnPublishingRequestReceived("t"); }, true,
     nullptr, "", kNo, kKeeps, nullptr, false},
    {"OnUnpublishingRequestReceived", [](Handler* h) { h->OnUnpublishingRequestReceived("o"); },
     true, nullptr, "", kNo, kKeeps, nullptr, false},
    {"OnStreamInjectedStatus", [](Handler* h) { h->OnStreamInjectedStatus("rtmp://u", "t", 3); },
     true, "onStreamInjectedStatus", "s:rtmp://u,s:t,i:3", C, kKeeps, nullptr, false},
    // A record type the monitor log ignores.
    {"OnLogReport", [](Handler* h) { h->OnLogReport("other", "{}"); }, true, nullptr, "", kNo,
     kKeeps, nullptr, false},
    {"OnStreamRemove", [](Handler* h) { h->OnStreamRemove(kStream); }, true, nullptr, "", kNo,
     kKeeps, nullptr, false},
    {"OnStreamAdd", [](Handler* h) { h->OnStreamAdd(kStream); }, true, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnStreamSubscribed", [](Handler* h) { h->OnStreamSubscribed(1, "s1", kSubscription); }, true,
     nullptr, "", kNo, kKeeps, nullptr, false},
    {"OnStreamPublishSucceed", [](Handler* h) { h->OnStreamPublishSucceed("s1"); }, true, nullptr,
     "", kNo, kKeeps, nullptr, false},
    {"OnAudioRouteChanged", [](Handler* h) { h->OnAudioRouteChanged(2); }, true, nullptr, "", kNo,
     kKeeps, nullptr, false},
    {"OnCustomMessage", [](Handler* h) { h->OnCustomMessage("hello"); }, true, nullptr, "", kNo,
     kKeeps, "hello", true},
    {"OnConnectionStateChanged", [](Handler* h) { h->OnConnectionStateChanged(3, 1); }, true,
     "onConnectionStateChanged", "i:3,i:1", R, kKeeps, "3 1", false,
     "VelaBridge::onConnectionStateChanged"},
    {"OnMessageReceived", [](Handler* h) { h->OnMessageReceived("t", "msg"); }, true, nullptr, "",
     kNo, kKeeps, "msg", true},
    {"OnMessageSendResult", [](Handler* h) { h->OnMessageSendResult(4000000000u, 0); }, true,
     nullptr, "", kNo, kKeeps, "4000000000", true},
    {"OnTranscodingError", [](Handler* h) { h->OnTranscodingError("rtmp://u", 1); }, true, nullptr,
     "", kNo, kKeeps, "rtmp://u", true},
    {"OnProviderEvent", [](Handler* h) { h->OnProviderEvent(1, "up", "note"); }, true, nullptr, "",
     kNo, kKeeps, "note", true},
    {"OnVideoDeviceStateChanged", [](Handler* h) { h->OnVideoDeviceStateChanged("cam", 2, 1); },
     true, "onVideoDeviceStateChanged", "s:cam,i:2,i:1", C, kKeeps, "cam 2 1", false},
    {"OnLocalAudioStateChanged", [](Handler* h) { h->OnLocalAudioStateChanged(1, 0); }, true,
     "onLocalAudioStateChanged", "i:1,i:0", R, kKeeps, "1 0", true,
     "VelaBridge::onLocalAudioStateChanged"},
    {"OnLocalVideoStateChanged", [](Handler* h) { h->OnLocalVideoStateChanged(3, 2); }, true,
     "onLocalVideoStateChanged", "i:3,i:2", R, kKeeps, "3 2", true},
    {"OnFirstLocalVideoFrame", [](Handler* h) { h->OnFirstLocalVideoFrame(640, 360, 20); }, true,
     "onFirstLocalVideoFrame", "i:640,i:360,i:20", R, kKeeps, "640 360", false},
    {"OnFirstLocalScreenFrame", [](Handler* h) { h->OnFirstLocalScreenFrame(1, 2, 3); }, true,
     nullptr, "", kNo, kKeeps, "", true},
    {"OnFirstRemoteVideoDecoded",
     [](Handler* h) { h->OnFirstRemoteVideoDecoded("t", 640, 360, 21); }, true,
     "onFirstRemoteVideoDecoded", "s:t,i:640,i:360,i:21", C, kKeeps, "t 640 360", false},
    {"OnVideoSizeChanged", [](Handler* h) { h->OnVideoSizeChanged("t", 320, 180, 90); }, true,
     "onVideoSizeChanged", "s:t,i:320,i:180,i:90", C, kKeeps, "t 320 180", false},
    {"OnFirstRemoteVideoFrame", [](Handler* h) { h->OnFirstRemoteVideoFrame("t", 640, 360, 22); },
     true, "onFirstRemoteVideoFrame", "s:t,i:640,i:360,i:22", C, kKeeps, "t 640 360", false},
    {"OnFirstRemoteScreenFrame", [](Handler* h) { h->OnFirstRemoteScreenFrame("t", 1, 2, 3); },
     true, nullptr, "", kNo, kKeeps, "t", true},
    {"OnUserMuteVideo", [](Handler* h) { h->OnUserMuteVideo("t", true); }, true, "onUserMuteVideo",
     "s:t,b:true", C, kKeeps, "t 1", false},
    {"OnUserEnableVideo", [](Handler* h) { h->OnUserEnableVideo("t", false); }, true,
     "onUserEnableVideo", "s:t,b:false", C, kKeeps, "t 0", false},
    {"OnUserEnableLocalVideo", [](Handler* h) { h->OnUserEnableLocalVideo("t", true); }, true,
     "onUserEnableLocalVideo", "s:t,b:true", C, kKeeps, "t 1", false},
    {"OnLocalVideoStats", [](Handler* h) { h->OnLocalVideoStats(kLocalVideoStats); }, true,
     "onLocalVideoStats",
     "{sentKBitrate=i:300,sentFrameRate=i:15,encoderOutputFrameRate=i:14,"
     "rendererOutputFrameRate=i:13,targetKBitrate=i:400,targetFrameRate=i:16,"
     "statsInterval=i:2000}",
     P, kKeeps, nullptr, false},
    {"OnRemoteVideoStats", [](Handler* h) { h->OnRemoteVideoStats(kRemoteVideoStats); }, true,
     "onRemoteVideoStats",
     "{uid=s:t,e2eDelay=i:90,width=i:640,height=i:360,receivedKBitrate=i:500,"
     "decoderOutputFrameRate=i:15,rendererOutputFrameRate=i:14,videoLossRate=d:0.25,"
     "stallCount=i:3,stallDuration=i:60,isScreen=b:true,statsInterval=i:2000}",
     P, kKeeps, nullptr, false},
    {"OnCameraReady", [](Handler* h) { h->OnCameraReady(); }, true, "onCameraReady", "", R, kKeeps,
     "", false},
    {"OnCameraFocusAreaChanged", [](Handler* h) { h->OnCameraFocusAreaChanged(1, 2, 3, 4); }, true,
     "onCameraFocusAreaChanged", "i:1,i:2,i:3,i:4", R, kKeeps, nullptr, false},
    {"OnVideoStopped", [](Handler* h) { h->OnVideoStopped(); }, true, "onVideoStopped", "", R,
     kKeeps, "", false},
    {"OnRemoteAudioTransportStats",
     [](Handler* h) { h->OnRemoteAudioTransportStats("t", 10, 1, 64); }, true,
     "onRemoteAudioTransportStats", "s:t,i:10,i:1,i:64", C, kKeeps, nullptr, false},
    {"OnRemoteVideoTransportStats",
     [](Handler* h) { h->OnRemoteVideoTransportStats("t", 11, 2, 65); }, true,
     "onRemoteVideoTransportStats", "s:t,i:11,i:2,i:65", C, kKeeps, nullptr, false},
    {"OnRemoteVideoStateChanged", [](Handler* h) { h->OnRemoteVideoStateChanged("t", 2); }, true,
     "onRemoteVideoStateChanged", "s:t,i:2", C, kKeeps, "t 2", false, nullptr,
     "VelaBridge::onRemoteVideoStateChangedInner"},
    // The engine's capital "On" stays in these four listener names.
    {"OnRtcProviderSwitchStart", [](Handler* h) { h->OnRtcProviderSwitchStart(); }, true,
     "OnRtcProviderSwitchStart", "", R, kKeeps, "", true},
    {"OnRtcProviderSwitchSuccess", [](Handler* h) { h->OnRtcProviderSwitchSuccess(); }, true,
     "OnRtcProviderSwitchSuccess", "", R, kKeeps, "", true},
    {"OnRtcProviderSwitchError", [](Handler* h) { h->OnRtcProviderSwitchError(); }, true,
     "OnRtcProviderSwitchError", "", R, kKeeps, "", true},
    {"OnRtcConfigureEngineFinished", [](Handler* h) { h->OnRtcConfigureEngineFinished(5, "why"); },
     true, "OnRtcConfigureEngineFinished", "i:5,s:why", R, kKeeps, "", true},
    {"OnReserved82", [](Handler* h) { h->OnReserved82(); }, false, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnReserved83", [](Handler* h) { h->OnReserved83(1, 2, 3); }, false, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnReserved84", [](Handler* h) { h->OnReserved84(1, 2); }, false, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnReserved85", [](Handler* h) { h->OnReserved85(1, 2, 3); }, false, nullptr, "", kNo, kKeeps,
     nullptr, false},
    {"OnHandDetectResult", [](Handler* h) { h->OnHandDetectResult(&hand_result); }, true, nullptr,
     "", kNo, kKeeps, nullptr, false},
};

// Where an event comes from.
enum class Road {
  kRenderer,        // the renderer thread (events from the extension program come so)
  kEngineThread,    // another thread, straight to the live-class object
  kThroughWrapper,  // another thread, through the in-process wrapper
};

const char* RoadName(Road road) {
  switch (road) {
    case Road::kRenderer:
      return "renderer thread";
    case Road::kEngineThread:
      return "engine thread";
    case Road::kThroughWrapper:
      return "engine thread through the wrapper";
  }
  return "";
}

class VelaBridgeEventsTest : public testing::Test {
 protected:
  VelaBridgeEventsTest() : page_(7) {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", R"({"debug": true})");
    util::LoadConfig(true);
    plat::SetDebugOutputHook([this](const std::string& text) { Collect(text); });
    VelaBridge::SetWrapperFactory([]() -> VelaWrapperBase* { return new EnginelessWrapper(); });
    object_ = CefV8Value::CreateObject(nullptr, nullptr);
    CefRefPtr<BaseBridge> made = MakeVelaBridge(page_.context(), page_.browser(), object_, nullptr);
    bridge_ = static_cast<VelaBridge*>(made.get());
  }
  ~VelaBridgeEventsTest() override {
    VelaBridge::SetWrapperFactory(nullptr);
    bridge_->Release();
    bridge_ = nullptr;
    object_ = nullptr;
    thread_.RunUntilIdle();
    plat::SetDebugOutputHook(nullptr);
  }

  int IntCall(const std::string& method, const CefV8ValueList& arguments) {
    cefshim::NativeCallResult result = page_.CallFromPage(object_->GetValue(method), arguments);
    return result.value && result.value->IsInt() ? result.value->GetIntValue() : -999;
  }
  // The wrapper passes its events to the bridge; "student" is the local user id.
  void Initialize() {
    ASSERT_EQ(IntCall("initialize", {Str("app")}), 0);
    ASSERT_EQ(IntCall("configureEngine", {Str("t"), Str("c"), Str("student")}), 0);
  }
  void Listen(const std::string& listener, int64_t id) {
    ASSERT_EQ(IntCall("addListener", {Str(listener), page_.MakePageFunction(id)}), 0);
  }
  void Raise(void (*raise)(Handler*), Road road) {
    Handler* bridge = bridge_.get();
    Handler* wrapper = static_cast<EnginelessWrapper*>(bridge_->wrapper());
    if (road == Road::kRenderer)
      raise(bridge);
    else
      std::thread([&] { raise(road == Road::kEngineThread ? bridge : wrapper); }).join();
  }
  // Brings the joined flag to |joined|, then forgets what the page and the log saw.
  void StartJoined(bool joined) {
    if (bridge_->joined() != joined) {
      if (joined)
        bridge_->OnJoinChannelSuccess("c", "student", 1);
      else
        bridge_->OnLeaveChannel(kRtcStats);
      thread_.RunUntilIdle();
    }
    ASSERT_EQ(bridge_->joined(), joined);
    Forget();
  }
  void Forget() {
    page_.invocations().Clear();
    std::lock_guard<std::mutex> lock(lines_mutex_);
    lines_.clear();
  }
  // The live class's log lines since the last Forget, without trailing blanks.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    return lines_;
  }

  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread thread_;
  FakeRendererPage page_;
  CefRefPtr<VelaBridge> bridge_;
  CefRefPtr<CefV8Value> object_;

 private:
  void Collect(const std::string& text) {
    if (text.rfind("VelaBridge::", 0) != 0 && text.rfind("RTCBridge::", 0) != 0)
      return;
    std::lock_guard<std::mutex> lock(lines_mutex_);
    lines_.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }

  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

std::string Line(const std::string& tag, const std::string& message) {
  return message.empty() ? tag : tag + " " + message;
}

// The lines an event writes when it reaches the live-class object by |road|.
std::vector<std::string> ExpectedLines(const EventCase& c, Road road) {
  if (!c.message)
    return {};
  std::string tag = c.tag ? c.tag : std::string("VelaBridge::") + c.event;
  if (road != Road::kRenderer && !c.on_arrival)
    tag = c.posted_tag ? c.posted_tag : c.hop == Hop::kCopy ? tag + "Inner" : tag;
  std::vector<std::string> lines = {Line(tag, c.message)};
  if (c.emission_line)
    lines.push_back(c.emission_line);
  return lines;
}

TEST_F(VelaBridgeEventsTest, EachEventReachesItsListenerByEveryRoad) {
  Initialize();
  for (size_t i = 0; i < std::size(kEvents); ++i) {
    const EventCase& c = kEvents[i];
    SCOPED_TRACE(c.event);
    const int64_t id = static_cast<int64_t>(i) + 1;
    if (c.listener)
      Listen(c.listener, id);
    for (Road road : {Road::kRenderer, Road::kEngineThread, Road::kThroughWrapper}) {
      SCOPED_TRACE(RoadName(road));
      // A flag the event leaves alone starts cleared on one road and set on the next.
      const bool before = c.joined == Joined::kSets     ? false
                          : c.joined == Joined::kClears ? true
                                                        : road == Road::kEngineThread;
      const bool after = c.joined == Joined::kSets     ? true
                         : c.joined == Joined::kClears ? false
                                                       : before;
      ASSERT_NO_FATAL_FAILURE(StartJoined(before));
      const bool arrives = road != Road::kThroughWrapper || c.passed_on;
      const bool emits = arrives && c.listener;
      const bool at_once = emits && road == Road::kRenderer && c.hop != Hop::kAlwaysPosted;

      Raise(c.raise, road);
      // Off the renderer thread (and for the statistics and the leave on it too) the page
      // hears nothing, and the flag stays, until the renderer thread runs the one task.
      EXPECT_EQ(page_.invocations().invocations().size(), at_once ? 1u : 0u);
      EXPECT_EQ(bridge_->joined(), at_once ? after : before);
      EXPECT_EQ(thread_.RunUntilIdle(), emits && !at_once ? 1u : 0u);

      const std::vector<cefshim::PageInvocation> heard = page_.invocations().invocations();
      ASSERT_EQ(heard.size(), emits ? 1u : 0u);
      if (emits) {
        EXPECT_EQ(heard[0].function_id, id);
        EXPECT_EQ(Typed(heard[0].arguments), c.arguments);
      }
      EXPECT_EQ(bridge_->joined(), emits ? after : before);
      EXPECT_EQ(Lines(), arrives ? ExpectedLines(c, road) : std::vector<std::string>());
    }
  }
}

// Null texts arrive as empty ones, in the payload and in the log line; the speakers' edges.
TEST_F(VelaBridgeEventsTest, NullTextsAndEmptySpeakerLists) {
  Initialize();
  const struct {
    void (*raise)(Handler*);
    const char* listener;
    const char* arguments;
    std::vector<std::string> lines;         // on the renderer thread
    std::vector<std::string> posted_lines;  // from an engine thread
  } cases[] = {
      {[](Handler* h) { h->OnJoinChannelSuccess(nullptr, nullptr, 1); },
       "onJoinChannelSuccess",
       "s:,s:,i:1",
       {"VelaBridge::OnJoinChannelSuccess"},
       {"VelaBridge::OnJoinChannelSuccessInner"}},
      {[](Handler* h) { h->OnUserMuteAudio(nullptr, true); },
       "onUserMuteAudio",
       "s:,b:true",
       {"VelaBridge::OnUserMuteAudio  1"},
       {"VelaBridge::OnUserMuteAudioInner  1"}},
      {[](Handler* h) { h->OnVideoDeviceStateChanged(nullptr, 1, 2); },
       "onVideoDeviceStateChanged",
       "s:,i:1,i:2",
       {"VelaBridge::OnVideoDeviceStateChanged  1 2"},
       {"VelaBridge::OnVideoDeviceStateChangedInner  1 2"}},
      {[](Handler* h) { h->OnRemoteVideoStateChanged(nullptr, 2); },
       "onRemoteVideoStateChanged",
       "s:,i:2",
       {"VelaBridge::OnRemoteVideoStateChanged  2"},
       {"VelaBridge::onRemoteVideoStateChangedInner  2"}},
      // These write no line without their text.
      {[](Handler* h) { h->OnAudioDeviceStateChanged(nullptr, 1, 2); },
       "onAudioDeviceStateChanged",
       "s:,i:1,i:2",
       {},
       {}},
      {[](Handler* h) { h->OnFirstRemoteVideoDecoded(nullptr, 1, 2, 3); },
       "onFirstRemoteVideoDecoded",
       "s:,i:1,i:2,i:3",
       {},
       {}},
      {[](Handler* h) { h->OnFirstRemoteVideoFrame(nullptr, 1, 2, 3); },
       "onFirstRemoteVideoFrame",
       "s:,i:1,i:2,i:3",
       {},
       {}},
      {[](Handler* h) { h->OnApiCallExecuted(1, nullptr, nullptr); },
       "onApiCallExecuted",
       "i:1,s:,s:",
       {},
       {}},
      {[](Handler* h) { h->OnStreamMessage(nullptr, 1, nullptr, 5); },
       "onStreamMessage",
       "s:,i:1,s:,i:5",
       {},
       {}},
      // Data without a zero byte ends at the engine's length.
      {[](Handler* h) { h->OnStreamMessage("t", 1, "hello world", 5); },
       "onStreamMessage",
       "s:t,i:1,s:hello,i:5",
       {},
       {}},
      {[](Handler* h) { h->OnRemoteAudioStats(kNullUidAudioStats); },
       "onRemoteAudioStats",
       "{uid=s:,stallCount=i:2,stallDuration=i:3,e2eDelay=i:4,audioLossRate=i:1,"
       "statsInterval=i:6,receivedKBitrate=i:1}",
       {},
       {}},
      {[](Handler* h) { h->OnRtcConfigureEngineFinished(3, nullptr); },
       "OnRtcConfigureEngineFinished",
       "i:3,s:",
       {"VelaBridge::OnRtcConfigureEngineFinished"},
       {"VelaBridge::OnRtcConfigureEngineFinished"}},
      // A speaker without a uid is the local user; no speakers (or none given) is an empty
      // array and a count of 0.
      {[](Handler* h) { h->OnAudioVolumeIndication(kNullUidSpeaker, 1, 3); },
       "onAudioVolumeIndication",
       "[{uid=s:student,volume=i:3}],i:1,i:3",
       {},
       {}},
      {[](Handler* h) { h->OnAudioVolumeIndication(kSpeakers, 0, 0); },
       "onAudioVolumeIndication",
       "[],i:0,i:0",
       {},
       {}},
      {[](Handler* h) { h->OnAudioVolumeIndication(nullptr, 3, 9); },
       "onAudioVolumeIndication",
       "[],i:0,i:9",
       {},
       {}},
  };
  int64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ++id;
    Listen(c.listener, id);
    for (Road road : {Road::kRenderer, Road::kEngineThread}) {
      SCOPED_TRACE(RoadName(road));
      ASSERT_NO_FATAL_FAILURE(StartJoined(false));
      Raise(c.raise, road);
      thread_.RunUntilIdle();
      const std::vector<cefshim::PageInvocation> heard = page_.invocations().InvocationsOf(id);
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(Typed(heard[0].arguments), c.arguments);
      EXPECT_EQ(Lines(), road == Road::kRenderer ? c.lines : c.posted_lines);
    }
  }
}

// Once the page's context is gone, no event reaches a page function: the emission logs the
// missing context, the builders of objects and arrays stop before it.
TEST_F(VelaBridgeEventsTest, AfterReleaseNoEventReachesThePage) {
  Initialize();
  for (size_t i = 0; i < std::size(kEvents); ++i) {
    if (kEvents[i].listener)
      Listen(kEvents[i].listener, static_cast<int64_t>(i) + 1);
  }
  bridge_->Release();
  for (const EventCase& c : kEvents) {
    if (!c.listener)
      continue;
    SCOPED_TRACE(c.event);
    Forget();
    c.raise(bridge_.get());
    thread_.RunUntilIdle();
    EXPECT_TRUE(page_.invocations().invocations().empty());
    const bool built = c.arguments[0] == '{' || c.arguments[0] == '[';
    const std::vector<std::string> lines = Lines();
    const size_t missing = std::count(lines.begin(), lines.end(),
                                      "RTCBridge::invokeJSCallback_fail m_v8Context is null");
    EXPECT_EQ(missing, built ? 0u : 1u);
  }
}

// The in-process wrapper hands each event to its listener with the very arguments the engine
// gave, except the warning and the unnamed operations; the join, rejoin and leave events set
// its join state first.
TEST_F(VelaBridgeEventsTest, TheWrapperPassesEachEventOnUnchanged) {
  EnginelessWrapper wrapper;
  EventLog given, passed;
  wrapper.setListener(nullptr, nullptr, &passed);
  for (const EventCase& c : kEvents) {
    SCOPED_TRACE(c.event);
    given.calls.clear();
    passed.calls.clear();
    c.raise(&given);
    ASSERT_EQ(given.calls.size(), 1u);
    ASSERT_EQ(given.calls[0].rfind(std::string(c.event) + "(", 0), 0u) << given.calls[0];
    // Joining: a state neither event of the call would leave behind.
    wrapper.SetJoinState(1);
    c.raise(&wrapper);
    EXPECT_EQ(passed.calls, c.passed_on ? given.calls : std::vector<std::string>());
    const int32_t state = c.joined == Joined::kSets ? 2 : c.joined == Joined::kClears ? 0 : 1;
    EXPECT_EQ(wrapper.join_state(), state);
  }
}

// The AI object, keeping the hand-box results the live-class object hands it and the
// threads they came on.
class HandResultAI : public AIBridge {
 public:
  using AIBridge::AIBridge;
  void OnHandDetectResult(velartc::HandBoxResult* result) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.emplace_back(result, std::this_thread::get_id());
  }
  std::mutex mutex;
  std::vector<std::pair<velartc::HandBoxResult*, std::thread::id>> results;
};

// The engine's hand-box result raises no page event: it goes, as it came and on the thread
// that delivered it, to the page's AI object, when there is one.
TEST_F(VelaBridgeEventsTest, HandDetectResultsGoToTheAIObjectOnTheDeliveringThread) {
  Initialize();
  CefRefPtr<HandResultAI> ai = new HandResultAI(page_.context(), page_.browser());
  Handler* bridge = bridge_.get();
  Handler* wrapper = static_cast<EnginelessWrapper*>(bridge_->wrapper());
  const struct {
    const char* road;
    Handler* receiver;
    bool own_thread;
    bool attached;
  } cases[] = {
      {"renderer thread", bridge, false, true},
      {"engine thread", bridge, true, true},
      {"engine thread through the wrapper", wrapper, true, true},
      {"no AI object", bridge, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    bridge_->SetAIBridge(c.attached ? ai.get() : nullptr);
    ai->results.clear();
    velartc::HandBoxResult result{};
    result.handCount = 1;
    std::thread::id delivered_on = std::this_thread::get_id();
    if (c.own_thread) {
      std::thread([&] {
        delivered_on = std::this_thread::get_id();
        c.receiver->OnHandDetectResult(&result);
      }).join();
    } else {
      c.receiver->OnHandDetectResult(&result);
    }
    EXPECT_EQ(thread_.RunUntilIdle(), 0u);
    EXPECT_TRUE(page_.invocations().invocations().empty());
    if (!c.attached) {
      EXPECT_TRUE(ai->results.empty());
      continue;
    }
    ASSERT_EQ(ai->results.size(), 1u);
    EXPECT_EQ(ai->results[0].first, &result);
    EXPECT_EQ(ai->results[0].second, delivered_on);
  }
  ai->Release();
}

// "audioLossRate" is the page's integer for every float the engine or the extension program
// gives: truncated toward zero, the nearest end of the integer range beyond it, 0 for NaN.
TEST_F(VelaBridgeEventsTest, AudioLossRateIsAnIntegerForEveryFloat) {
  Initialize();
  Listen("onRemoteAudioStats", 1);
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const struct {
    const char* label;
    float rate;
    int expected;
  } cases[] = {
      {"fraction", 0.75f, 0},
      {"above one", 12.9f, 12},
      {"negative", -3.7f, -3},
      {"negative fraction", -0.75f, 0},
      {"largest float below 2^31", 2147483520.0f, 2147483520},
      {"2^31", 2147483648.0f, kMax},
      {"-2^31", -2147483648.0f, kMin},
      {"huge", 1e20f, kMax},
      {"negative huge", -1e20f, kMin},
      {"infinity", kInfinity, kMax},
      {"negative infinity", -kInfinity, kMin},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    page_.invocations().Clear();
    velartc::RemoteAudioStats stats = kRemoteAudioStats;
    stats.audioLossRate = c.rate;
    bridge_->OnRemoteAudioStats(stats);
    thread_.RunUntilIdle();
    const std::vector<cefshim::PageInvocation> heard = page_.invocations().InvocationsOf(1);
    ASSERT_EQ(heard.size(), 1u);
    CefRefPtr<CefV8Value> rate = heard[0].arguments[0]->GetValue("audioLossRate");
    ASSERT_TRUE(rate && rate->IsInt()) << Typed(heard[0].arguments);
    EXPECT_EQ(rate->GetIntValue(), c.expected);
  }
}

}  // namespace
