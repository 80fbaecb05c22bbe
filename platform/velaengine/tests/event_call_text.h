// Writes every engine event operation it receives as one line of text, so that two roads of
// the same event can be compared: "OnName(arg, arg, ...)". With the default format (values),
// texts are quoted (a null text as null), flags true or false, 32-bit floats written with 9
// and doubles with 17 significant digits (both read back to the same value), and of an engine
// record the fields that an event carries, between braces. |Base| is the event interface itself
// or a class that implements it (the live-class bridge), whose event operations it replaces;
// |Format| writes a call from its name and arguments (a static Call(name, args...)). Calls come
// on the caller's thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "velartc/vela_event_handler.h"

namespace velatest {

namespace event_text {

// Turns a run of event callbacks into a list of strings that a test can compare. An override in
// EventCallText hands its name and arguments to Add, Add has Format::Call make one string of them,
// and the string goes to the end of |calls|. The default format sends an argument through the Of
// overload that its static type selects, and records are put together from the same overloads by
// Fields. The overrides do not pass the event on to Base. Nothing here locks, so |calls| is to be
// read on the event thread or once events have stopped.
inline std::string Of(const char* text) {
  return text ? "\"" + std::string(text) + "\"" : "null";
}
// Flags need an overload of their own, as a bool would otherwise be promoted to int and read 1 or
// 0. A pointer without an exact overload also converts to bool and would come out as true, which
// is why lists and pointed-to records are unpacked before they get here.
inline std::string Of(bool value) {
  return value ? "true" : "false";
}
inline std::string Of(int value) {
  return std::to_string(value);
}
// An unsigned value fits int, bool, float and double equally badly, so without this overload the
// call would be ambiguous. It also keeps 4294967295 from reading -1. A 64-bit integer is in that
// same position and does not compile until it gets an overload.
inline std::string Of(unsigned int value) {
  return std::to_string(value);
}
// The promotion to int inside to_string loses nothing: 65535 stays 65535.
inline std::string Of(uint16_t value) {
  return std::to_string(value);
}
// Kept apart from double, to which a float would be promoted: 0.1f reads 0.100000001 here but
// would read 0.10000000149011612 there. A long text such as -1.17549435e-38 is well within the 32
// bytes.
inline std::string Of(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}
// The digits show a double's own rounding: 0.1 reads 0.10000000000000001. Sign, 17 digits, point
// and a three-digit exponent come to 24 characters, which the buffer holds with its terminator.
inline std::string Of(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// "{key=value, ...}" from name and value pairs.
inline std::string Fields(std::initializer_list<std::pair<const char*, std::string>> fields) {
  // The values arrive as finished strings, so this only joins them: the pairs a=1 and b=2 grow
  // from "{" to "{a=1" to "{a=1, b=2" and get the closing brace at the end. An empty list gives
  // "{}".
  std::string text = "{";
  for (const auto& field : fields) {
    // A length of 1 means that just the opening brace is there, so the first pair gets no
    // separator.
    if (text.size() > 1)
      text += ", ";
    text += std::string(field.first) + "=" + field.second;
  }
  return text + "}";
}

// The keys are spelled by hand. A field added to the record stays out of the text until it is
// listed here, and two events that differ in that field alone would compare equal.
inline std::string Of(const velartc::RtcStats& s) {
  return Fields({{"duration", Of(s.duration)},
                 {"txBytes", Of(s.txBytes)},
                 {"rxBytes", Of(s.rxBytes)},
                 {"txKBitRate", Of(s.txKBitRate)},
                 {"rxKBitRate", Of(s.rxKBitRate)},
                 {"rxAudioKBitRate", Of(s.rxAudioKBitRate)},
                 {"txAudioKBitRate", Of(s.txAudioKBitRate)},
                 {"rxVideoKBitRate", Of(s.rxVideoKBitRate)},
                 {"txVideoKBitRate", Of(s.txVideoKBitRate)},
                 {"cpuAppUsage", Of(s.cpuAppUsage)},
                 {"cpuTotalUsage", Of(s.cpuTotalUsage)}});
}
// The text follows the order of this list, not that of the struct, so moving a pair changes any
// expected text that a test spells out.
inline std::string Of(const velartc::LocalAudioStats& s) {
  return Fields({{"audioLossRate", Of(s.audioLossRate)},
                 {"sendKBitrate", Of(s.sendKBitrate)},
                 {"statsInterval", Of(s.statsInterval)}});
}
inline std::string Of(const velartc::RemoteAudioStats& s) {
  return Fields({{"uid", Of(s.uid)},
                 {"audioLossRate", Of(s.audioLossRate)},
                 {"receivedKBitrate", Of(s.receivedKBitrate)},
                 {"stallCount", Of(s.stallCount)},
                 {"stallDuration", Of(s.stallDuration)},
                 {"e2eDelay", Of(s.e2eDelay)},
                 {"statsInterval", Of(s.statsInterval)}});
}
// A value is written by its declared type: if a rate changes from int to float in the record, 15
// still reads 15 but a fraction is no longer cut off before it gets here.
inline std::string Of(const velartc::LocalVideoStats& s) {
  return Fields({{"sentKBitrate", Of(s.sentKBitrate)},
                 {"sentFrameRate", Of(s.sentFrameRate)},
                 {"encoderOutputFrameRate", Of(s.encoderOutputFrameRate)},
                 {"rendererOutputFrameRate", Of(s.rendererOutputFrameRate)},
                 {"targetKBitrate", Of(s.targetKBitrate)},
                 {"targetFrameRate", Of(s.targetFrameRate)},
                 {"statsInterval", Of(s.statsInterval)}});
}
inline std::string Of(const velartc::RemoteVideoStats& s) {
  return Fields({{"uid", Of(s.uid)},
                 {"width", Of(s.width)},
                 {"height", Of(s.height)},
                 {"videoLossRate", Of(s.videoLossRate)},
                 {"receivedKBitrate", Of(s.receivedKBitrate)},
                 {"decoderOutputFrameRate", Of(s.decoderOutputFrameRate)},
                 {"rendererOutputFrameRate", Of(s.rendererOutputFrameRate)},
                 {"stallCount", Of(s.stallCount)},
                 {"stallDuration", Of(s.stallDuration)},
                 {"e2eDelay", Of(s.e2eDelay)},
                 {"isScreen", Of(s.isScreen)},
                 {"statsInterval", Of(s.statsInterval)}});
}
// The profiles as "[width x height @fps maxSendKbps scaleMode orientation, ...]".
inline std::string Of(const velartc::StreamInfo& s) {
  // The list is built ahead of the record because Fields takes ready strings and knows nothing of
  // arrays.
  std::string profiles = "[";
  // The null test sits in the loop condition, so a null list gives "[]" whatever the count.
  // profileCount is written beside it unchanged: a null list with a count of 2 reads
  // "profileCount=2, profiles=[]" and stays distinct from an empty stream. A negative count also
  // gives "[]".
  for (int32_t i = 0; s.profiles && i < s.profileCount; ++i) {
    const velartc::StreamProfile& p = s.profiles[i];
    // One profile of 640 by 360 at 15 frames, 600 kbps, scale mode 0 and orientation 0 reads
    // "640x360 @15 600 0 0". The separator goes in front from the second profile on.
    profiles += (i ? ", " : "") + Of(p.width) + "x" + Of(p.height) + " @" + Of(p.fps) + " " +
                Of(p.maxSendKbps) + " " + Of(p.scaleMode) + " " + Of(p.orientation);
  }
  profiles += "]";
  return Fields({{"streamId", Of(s.streamId)},
                 {"userId", Of(s.userId)},
                 {"isScreen", Of(s.isScreen)},
                 {"hasVideo", Of(s.hasVideo)},
                 {"hasAudio", Of(s.hasAudio)},
                 {"profileCount", Of(s.profileCount)},
                 {"profiles", profiles}});
}
inline std::string Of(const velartc::StreamSubscription& s) {
  return Fields({{"subVideo", Of(s.subVideo)},
                 {"subAudio", Of(s.subAudio)},
                 {"videoIndex", Of(s.videoIndex)}});
}
// OnHandDetectResult writes two of these per result. A box has no null form, so a missing result
// is dealt with there.
inline std::string Of(const velartc::HandBox& h) {
  return Fields({{"left", Of(h.left)},
                 {"top", Of(h.top)},
                 {"right", Of(h.right)},
                 {"bottom", Of(h.bottom)},
                 {"a", Of(h.a)},
                 {"s", Of(h.s)}});
}

// The speakers of a volume indication: as many as the count says.
struct Speakers {
  // Borrowed from the event's caller and read while the event call is still running; nothing here
  // keeps or frees it. Pairing it with the count gives the list a type that Of can be overloaded
  // for, as the bare pointer would be taken for a flag.
  const velartc::SpeakerVolume* list;
  unsigned int count;
};
// "[uid:volume, ...]".
inline std::string Of(const Speakers& speakers) {
  std::string text = "[";
  // A null list with a count of 3 gives "[]" without touching memory. The index is unsigned like
  // the count, so the comparison mixes no signs.
  for (unsigned int i = 0; speakers.list && i < speakers.count; ++i)
    text += (i ? ", " : "") + Of(speakers.list[i].uid) + ":" + Of(speakers.list[i].volume);
  return text + "]";
}

// "name(a, b, ...)" with each argument written by |write|.
template <typename Write, typename... A>
std::string CallWritten(const char* name, [[maybe_unused]] Write write, const A&... args) {
  // A format of another kind can reuse this by passing its own |write|, which must return
  // std::string so that the separator can be put in front with +. For a channel, a uid and 12 the
  // result is OnJoinChannelSuccess("room", "7", 12).
  std::string text = std::string(name) + "(";
  // Cleared once an argument has been written, so the separator falls between arguments only. The
  // fold over the comma operator runs left to right, which keeps the arguments in order. Without
  // arguments the fold is empty, |write| goes unused and the text is just "OnCameraReady()".
  bool first = true;
  ((text += (first ? "" : ", ") + write(args), first = false), ...);
  return text + ")";
}

// The default format: every argument by its value.
struct Values {
  // Static, because EventCallText names the format as a type and makes no object of it; a format
  // therefore has no state per recorder.
  template <typename... A>
  static std::string Call(const char* name, const A&... args) {
    // The generic lambda lets one |write| serve arguments of different types. Of is looked up
    // where this is written, and argument types from velartc do not lead back to this namespace,
    // so a new overload for such a type has to be declared above this struct.
    return CallWritten(
        name, [](const auto& value) { return Of(value); }, args...);
  }
};

}  // namespace event_text

// Base's constructors are inherited, so a bridge that needs arguments is created with the same
// ones. |override| stops the build when an operation's signature changes in Base. A new operation
// is caught only if it is pure virtual, which leaves this class abstract; one with a body goes
// unrecorded until it is added here.
template <typename Base, typename Format = event_text::Values>
class EventCallText : public Base {
 public:
  using Base::Base;

  // In order of arrival. The strings own their text, so they stay valid after the pointers passed
  // to the event have gone. Nothing here empties the list; a test that wants a fresh start clears
  // it.
  std::vector<std::string> calls;

  void OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) override {
    Add("OnJoinChannelSuccess", channel, uid, elapsed);
  }
  void OnRejoinChannelSuccess(const char* channel, const char* uid, int elapsed) override {
    Add("OnRejoinChannelSuccess", channel, uid, elapsed);
  }
  void OnWarning(int warn) override { Add("OnWarning", warn); }
  void OnError(int err) override { Add("OnError", err); }
  void OnAudioQuality(const char* uid, int quality, uint16_t delay, uint16_t lost) override {
    Add("OnAudioQuality", uid, quality, delay, lost);
  }
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int speaker_number,
                               int total_volume) override {
    // The count is written a second time as an argument of its own, so that a null list with a
    // count of 3 and total volume 40 reads "([], 3, 40)" and the mismatch is visible.
    Add("OnAudioVolumeIndication", event_text::Speakers{speakers, speaker_number}, speaker_number,
        total_volume);
  }
  void OnLeaveChannel(const velartc::RtcStats& stats) override { Add("OnLeaveChannel", stats); }
  // Carries the same record as OnLeaveChannel, so the name alone tells the two apart in the text.
  void OnRtcStats(const velartc::RtcStats& stats) override { Add("OnRtcStats", stats); }
  void OnAudioDeviceStateChanged(const char* device_id,
                                 int device_type,
                                 int device_state) override {
    Add("OnAudioDeviceStateChanged", device_id, device_type, device_state);
  }
  void OnAudioMixingFinished() override { Add("OnAudioMixingFinished"); }
  // Reserved operations are recorded too: a call that lands on this one leaves a line to compare
  // instead of running Base's version unseen.
  void OnReserved11(int first, int second) override { Add("OnReserved11", first, second); }
  void OnRemoteAudioMixingBegin() override { Add("OnRemoteAudioMixingBegin"); }
  void OnRemoteAudioMixingEnd() override { Add("OnRemoteAudioMixingEnd"); }
  void OnAudioEffectFinished(int sound_id) override { Add("OnAudioEffectFinished", sound_id); }
  void OnNetworkQuality(const char* uid, int tx_quality, int rx_quality) override {
    Add("OnNetworkQuality", uid, tx_quality, rx_quality);
  }
  void OnLastmileQuality(int quality) override { Add("OnLastmileQuality", quality); }
  void OnUserJoined(const char* uid, int elapsed) override { Add("OnUserJoined", uid, elapsed); }
  void OnUserOffline(const char* uid, int reason) override { Add("OnUserOffline", uid, reason); }
  void OnUserMuteAudio(const char* uid, bool muted) override { Add("OnUserMuteAudio", uid, muted); }
  void OnUserEnableAudio(const char* uid, bool enabled) override {
    Add("OnUserEnableAudio", uid, enabled);
  }
  void OnUserEnableLocalAudio(const char* uid, bool enabled) override {
    Add("OnUserEnableLocalAudio", uid, enabled);
  }
  void OnApiCallExecuted(int err, const char* api, const char* result) override {
    Add("OnApiCallExecuted", err, api, result);
  }
  void OnLocalAudioStats(const velartc::LocalAudioStats& stats) override {
    Add("OnLocalAudioStats", stats);
  }
  void OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) override {
    Add("OnRemoteAudioStats", stats);
  }
  void OnConnectionLost() override { Add("OnConnectionLost"); }
  void OnConnectionInterrupted() override { Add("OnConnectionInterrupted"); }
  void OnConnectionBanned() override { Add("OnConnectionBanned"); }
  void OnRefreshRecordingServiceStatus(int status) override {
    Add("OnRefreshRecordingServiceStatus", status);
  }
  void OnStreamMessage(const char* uid, int stream_id, const char* data, int32_t length) override {
    Add("OnStreamMessage", uid, stream_id, data, length);
  }
  void OnStreamMessageError(const char* uid,
                            int stream_id,
                            int code,
                            int missed,
                            int cached) override {
    // The last four arguments are ints, so the compiler would accept them swapped. Their order
    // here must follow the parameter list, or both roads would show the same wrong text.
    Add("OnStreamMessageError", uid, stream_id, code, missed, cached);
  }
  void OnMediaEngineLoadSuccess() override { Add("OnMediaEngineLoadSuccess"); }
  void OnMediaEngineStartCallSuccess() override { Add("OnMediaEngineStartCallSuccess"); }
  void OnRequestToken() override { Add("OnRequestToken"); }
  void OnFirstLocalAudioFrame(int elapsed) override { Add("OnFirstLocalAudioFrame", elapsed); }
  void OnFirstRemoteAudioFrame(const char* uid, int elapsed) override {
    Add("OnFirstRemoteAudioFrame", uid, elapsed);
  }
  void OnActiveSpeaker(const char* uid) override { Add("OnActiveSpeaker", uid); }
  void OnClientRoleChanged(int old_role, int new_role) override {
    Add("OnClientRoleChanged", old_role, new_role);
  }
  void OnAudioDeviceVolumeChanged(int device_type, int volume, bool muted) override {
    Add("OnAudioDeviceVolumeChanged", device_type, volume, muted);
  }
  void OnStreamPublished(const char* url, int error) override {
    Add("OnStreamPublished", url, error);
  }
  void OnStreamUnpublished(const char* url) override { Add("OnStreamUnpublished", url); }
  void OnTranscodingUpdated() override { Add("OnTranscodingUpdated"); }
  void OnPublishingRequestAnswered(const char* owner, int response, int error) override {
    Add("OnPublishingRequestAnswered", owner, response, error);
  }
  void OnPublishingRequestReceived(const char* uid) override {
    Add("OnPublishingRequestReceived", uid);
  }
  void OnUnpublishingRequestReceived(const char* owner) override {
    Add("OnUnpublishingRequestReceived", owner);
  }
  void OnStreamInjectedStatus(const char* url, const char* uid, int status) override {
    Add("OnStreamInjectedStatus", url, uid, status);
  }
  void OnLogReport(const char* log_type, const char* log_content) override {
    Add("OnLogReport", log_type, log_content);
  }
  // The profiles behind the record's pointer are written out before this returns, so the caller
  // may release the stream right after the event.
  void OnStreamRemove(const velartc::StreamInfo& stream) override { Add("OnStreamRemove", stream); }
  void OnStreamAdd(const velartc::StreamInfo& stream) override { Add("OnStreamAdd", stream); }
  void OnStreamSubscribed(int state_code,
                          const char* stream_id,
                          const velartc::StreamSubscription& subscription) override {
    Add("OnStreamSubscribed", state_code, stream_id, subscription);
  }
  void OnStreamPublishSucceed(const char* stream_id) override {
    Add("OnStreamPublishSucceed", stream_id);
  }
  void OnAudioRouteChanged(int routing) override { Add("OnAudioRouteChanged", routing); }
  void OnCustomMessage(const char* message) override { Add("OnCustomMessage", message); }
  void OnConnectionStateChanged(int state, int reason) override {
    Add("OnConnectionStateChanged", state, reason);
  }
  void OnMessageReceived(const char* uid, const char* message) override {
    Add("OnMessageReceived", uid, message);
  }
  void OnMessageSendResult(uint32_t msgid, int error) override {
    // The id goes through the unsigned overload, so ids above 2147483647 do not turn negative.
    Add("OnMessageSendResult", msgid, error);
  }
  void OnTranscodingError(const char* url, int error) override {
    Add("OnTranscodingError", url, error);
  }
  void OnProviderEvent(int event, const char* direction, const char* message) override {
    Add("OnProviderEvent", event, direction, message);
  }
  void OnVideoDeviceStateChanged(const char* device_id,
                                 int device_type,
                                 int device_state) override {
    Add("OnVideoDeviceStateChanged", device_id, device_type, device_state);
  }
  void OnLocalAudioStateChanged(int state, int error) override {
    Add("OnLocalAudioStateChanged", state, error);
  }
  void OnLocalVideoStateChanged(int state, int error) override {
    Add("OnLocalVideoStateChanged", state, error);
  }
  void OnFirstLocalVideoFrame(int width, int height, int elapsed) override {
    Add("OnFirstLocalVideoFrame", width, height, elapsed);
  }
  void OnFirstLocalScreenFrame(int width, int height, int elapsed) override {
    Add("OnFirstLocalScreenFrame", width, height, elapsed);
  }
  void OnFirstRemoteVideoDecoded(const char* uid, int width, int height, int elapsed) override {
    Add("OnFirstRemoteVideoDecoded", uid, width, height, elapsed);
  }
  void OnVideoSizeChanged(const char* uid, int width, int height, int rotation) override {
    // The last int is a rotation, where the neighbouring frame events of the same shape carry an
    // elapsed time.
    Add("OnVideoSizeChanged", uid, width, height, rotation);
  }
  void OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) override {
    Add("OnFirstRemoteVideoFrame", uid, width, height, elapsed);
  }
  void OnFirstRemoteScreenFrame(const char* uid, int width, int height, int elapsed) override {
    Add("OnFirstRemoteScreenFrame", uid, width, height, elapsed);
  }
  void OnUserMuteVideo(const char* uid, bool muted) override { Add("OnUserMuteVideo", uid, muted); }
  void OnUserEnableVideo(const char* uid, bool enabled) override {
    Add("OnUserEnableVideo", uid, enabled);
  }
  void OnUserEnableLocalVideo(const char* uid, bool enabled) override {
    Add("OnUserEnableLocalVideo", uid, enabled);
  }
  void OnLocalVideoStats(const velartc::LocalVideoStats& stats) override {
    Add("OnLocalVideoStats", stats);
  }
  void OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) override {
    Add("OnRemoteVideoStats", stats);
  }
  void OnCameraReady() override { Add("OnCameraReady"); }
  void OnCameraFocusAreaChanged(int x, int y, int width, int height) override {
    Add("OnCameraFocusAreaChanged", x, y, width, height);
  }
  void OnVideoStopped() override { Add("OnVideoStopped"); }
  void OnRemoteAudioTransportStats(const char* uid,
                                   int delay,
                                   int lost,
                                   int rx_kbit_rate) override {
    // Same argument types as the video variant below; a bridge that mixes up the two shows in the
    // name alone.
    Add("OnRemoteAudioTransportStats", uid, delay, lost, rx_kbit_rate);
  }
  void OnRemoteVideoTransportStats(const char* uid,
                                   int delay,
                                   int lost,
                                   int rx_kbit_rate) override {
    Add("OnRemoteVideoTransportStats", uid, delay, lost, rx_kbit_rate);
  }
  void OnRemoteVideoStateChanged(const char* uid, int state) override {
    Add("OnRemoteVideoStateChanged", uid, state);
  }
  void OnRtcProviderSwitchStart() override { Add("OnRtcProviderSwitchStart"); }
  void OnRtcProviderSwitchSuccess() override { Add("OnRtcProviderSwitchSuccess"); }
  void OnRtcProviderSwitchError() override { Add("OnRtcProviderSwitchError"); }
  void OnRtcConfigureEngineFinished(int error_code, const char* reason) override {
    Add("OnRtcConfigureEngineFinished", error_code, reason);
  }
  void OnReserved82() override { Add("OnReserved82"); }
  void OnReserved83(int first, int second, int third) override {
    Add("OnReserved83", first, second, third);
  }
  void OnReserved84(int first, int second) override { Add("OnReserved84", first, second); }
  void OnReserved85(int first, int second, int third) override {
    Add("OnReserved85", first, second, third);
  }
  void OnHandDetectResult(velartc::HandBoxResult* result) override {
    if (!result) {
      // The cast gives the null the type of a text, so that the default format writes
      // OnHandDetectResult(null). The return that follows keeps a missing result from being
      // dereferenced below.
      Add("OnHandDetectResult", static_cast<const char*>(nullptr));
      return;
    }
    // Both entries are written whatever handCount says, so the text has the same shape for one
    // hand as for two, and a difference in the second entry counts even when handCount is 1.
    // Passing |result| itself would print just true.
    Add("OnHandDetectResult", result->hands[0], result->hands[1], result->handCount);
  }

 private:
  template <typename... A>
  void Add(const char* name, const A&... args) {
    // The one place where |calls| grows: one event, one string. The arguments are references into
    // the event call and are not kept; whatever Format::Call returns has to convert to
    // std::string.
    calls.push_back(Format::Call(name, args...));
  }
};

}  // namespace velatest
