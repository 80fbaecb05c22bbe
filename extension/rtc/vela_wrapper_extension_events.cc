// The engine's events as extension events: each handler reports (where the event has a
// report), changes the join state (join, rejoin, leave), builds the event's JSON object
// from its arguments and sends its styled text under the event's name. An event without
// members sends the JSON null. The wire format: jsoncpp writes members in key order,
// 32-bit floats widened to double with 17 significant digits. A null text from the engine
// is sent as "", a null list as an empty array.
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "extension/rtc/vela_wrapper_extension.h"

namespace {

using Member = std::pair<const char*, Json::Value>;

// A std::string must not be built from a null pointer, so engine texts go through here both for
// the report lines and for the JSON members.
std::string Str(const char* text) {
  return text ? std::string(text) : std::string();
}

// For the report lines only; the JSON members carry real booleans.
const char* Flag(bool value) {
  return value ? "1" : "0";
}

// Null when there are no members.
Json::Value Object(std::initializer_list<Member> members) {
  // A default Json::Value is null and becomes an object with the first member assigned. Starting
  // from Json::objectValue would turn the empty case from null into {}. If a key is listed twice,
  // the later value stays.
  Json::Value object;
  for (const Member& member : members)
    object[member.first] = member.second;
  return object;
}

// The cast selects jsoncpp's unsigned constructor, so 4294967295 is written as that and not as -1.
Json::Value UInt(uint32_t value) {
  return Json::Value(static_cast<Json::UInt>(value));
}

// The widening keeps the float's rounding error: 0.1f comes out as 0.10000000149011612, so
// receivers should not compare for equality with 0.1.
Json::Value Real(float value) {
  return Json::Value(static_cast<double>(value));
}

// The styled form is indented, has line breaks and ends with a newline, so a receiver has to parse
// it as JSON instead of comparing text. A null value gives "null" and a newline.
std::string Styled(const Json::Value& value) {
  return value.toStyledString();
}

// |event| is appended to the prefix and must not be null. |message| follows as it is; handlers
// with nothing to add pass an empty text.
void Report(const char* event, const std::string& message) {
  util::SCString(std::string("VelaWrapperExtension::") + event, message);
}

// Shared by OnLeaveChannel and OnRtcStats, so a changed key changes both messages. The duration
// and byte counts go through UInt and stay positive above 2147483647; the rates are sent as signed
// ints.
Json::Value StatsObject(const velartc::RtcStats& s) {
  return Object({{"duration", UInt(s.duration)},
                 {"txBytes", UInt(s.txBytes)},
                 {"rxBytes", UInt(s.rxBytes)},
                 {"txKBitRate", int(s.txKBitRate)},
                 {"rxKBitRate", int(s.rxKBitRate)},
                 {"rxAudioKBitRate", int(s.rxAudioKBitRate)},
                 {"txAudioKBitRate", int(s.txAudioKBitRate)},
                 {"rxVideoKBitRate", int(s.rxVideoKBitRate)},
                 {"txVideoKBitRate", int(s.txVideoKBitRate)},
                 {"cpuAppUsage", s.cpuAppUsage},
                 {"cpuTotalUsage", s.cpuTotalUsage}});
}

// Shared by OnStreamAdd and OnStreamRemove. An empty profile list is sent as [] because |profiles|
// starts as an array value; a plain Json::Value would go out as null.
Json::Value StreamObject(const velartc::StreamInfo& s) {
  Json::Value profiles(Json::arrayValue);
  // The pointer is tested before s.profiles[i] is formed, and a negative count ends the loop at
  // once. "profileCount" is sent unchanged, so with a null pointer it may exceed the number of
  // profiles listed.
  for (int32_t i = 0; s.profiles && i < s.profileCount; ++i) {
    const velartc::StreamProfile& p = s.profiles[i];
    profiles.append(Object({{"width", UInt(p.width)},
                            {"height", UInt(p.height)},
                            {"fps", UInt(p.fps)},
                            {"maxSendKbps", UInt(p.maxSendKbps)},
                            {"scaleMode", p.scaleMode}}));
  }
  return Object({{"streamId", Str(s.streamId)},
                 {"userId", Str(s.userId)},
                 {"isScreen", s.isScreen},
                 {"hasVideo", s.hasVideo},
                 {"hasAudio", s.hasAudio},
                 {"profileCount", s.profileCount},
                 {"profiles", profiles}});
}

Json::Value UidElapsed(const char* uid, int elapsed) {
  return Object({{"uid", Str(uid)}, {"elapsed", elapsed}});
}

// |key| names the flag in the message: ("42", "muted", true) gives {"muted":true,"uid":"42"}. It
// must differ from "uid", or the flag would replace the user.
Json::Value UidFlag(const char* uid, const char* key, bool value) {
  return Object({{"uid", Str(uid)}, {key, value}});
}

// |last| is the key for |value|, which lets size and first-frame events share one shape: ("42",
// 640, 360, "rotation", 90) gives height 360, rotation 90, uid "42" and width 640, in that key
// order.
Json::Value UidSize(const char* uid, int width, int height, const char* last, int value) {
  return Object({{"uid", Str(uid)}, {"width", width}, {"height", height}, {last, value}});
}

Json::Value SizeElapsed(int width, int height, int elapsed) {
  return Object({{"width", width}, {"height", height}, {"elapsed", elapsed}});
}

// The audio and the video transport events both use this, so only the event name tells them apart.
Json::Value Transport(const char* uid, int delay, int lost, int rx_kbit_rate) {
  return Object(
      {{"uid", Str(uid)}, {"delay", delay}, {"lost", lost}, {"rxKBitRate", rx_kbit_rate}});
}

// Audio and video device changes share this object; the type and state numbers are passed on
// without being interpreted.
Json::Value DeviceState(const char* device_id, int device_type, int device_state) {
  return Object(
      {{"deviceId", Str(device_id)}, {"deviceType", device_type}, {"deviceState", device_state}});
}

}  // namespace

void VelaWrapperExtension::OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  Report("OnJoinChannelSuccess", " channel=" + Str(channel) + " uid=" + Str(uid));
  // The join state changes before Notify(), so code that reacts to the event already finds the
  // extension joined. With the order reversed it could still see the old state.
  JoinedByEvent();
  Notify("OnJoinChannelSuccess",
         Styled(Object({{"channel", Str(channel)}, {"uid", Str(uid)}, {"elapsed", elapsed}})));
}

void VelaWrapperExtension::OnRejoinChannelSuccess(const char* channel,
                                                  const char* uid,
                                                  int elapsed) {
  Report("OnRejoinChannelSuccess", " channel=" + Str(channel) + " uid=" + Str(uid));
  // A rejoin is treated as a join: the same state change, and a message with the same members
  // under its own name.
  JoinedByEvent();
  Notify("OnRejoinChannelSuccess",
         Styled(Object({{"channel", Str(channel)}, {"uid", Str(uid)}, {"elapsed", elapsed}})));
}

void VelaWrapperExtension::OnWarning(int warn) {
  Report("OnWarning", " err=" + std::to_string(warn));
  Notify("OnWarning", Styled(Object({{"warn", warn}})));
}

// The code is passed on as a bare number and the join state is not touched, so an error alone does
// not count as leaving.
void VelaWrapperExtension::OnError(int err) {
  Report("OnError", " err=" + std::to_string(err));
  Notify("OnError", Styled(Object({{"err", err}})));
}

void VelaWrapperExtension::OnAudioQuality(const char* uid,
                                          int quality,
                                          uint16_t delay,
                                          uint16_t lost) {
  // No report line is written for this event. int() only widens the 16-bit values, so 65535 stays
  // 65535.
  Notify(
      "OnAudioQuality",
      Styled(Object(
          {{"uid", Str(uid)}, {"quality", quality}, {"delay", int(delay)}, {"lost", int(lost)}})));
}

void VelaWrapperExtension::OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                                                   unsigned int speaker_number,
                                                   int total_volume) {
  Json::Value list(Json::arrayValue);
  // With a null |speakers| the list is empty while "speakerNumber" still repeats the argument, so
  // a reader should go by the list's length. The index is unsigned like the count, which keeps the
  // comparison free of sign conversion.
  for (unsigned int i = 0; speakers && i < speaker_number; ++i)
    list.append(Object({{"uid", Str(speakers[i].uid)}, {"volume", UInt(speakers[i].volume)}}));
  Notify("OnAudioVolumeIndication", Styled(Object({{"speakers", list},
                                                   {"speakerNumber", UInt(speaker_number)},
                                                   {"totalVolume", total_volume}})));
}

void VelaWrapperExtension::OnLeaveChannel(const velartc::RtcStats& stats) {
  Report("OnLeaveChannel", "");
  // The counterpart of JoinedByEvent(), and in the same order: the state changes first, so a
  // reaction to the message does not meet a state that still says joined. The statistics come from
  // |stats| and do not depend on it.
  LeftByEvent();
  Notify("OnLeaveChannel", Styled(StatsObject(stats)));
}

// The same members as in OnLeaveChannel, but with no report line and no change of the join state.
void VelaWrapperExtension::OnRtcStats(const velartc::RtcStats& stats) {
  Notify("OnRtcStats", Styled(StatsObject(stats)));
}

void VelaWrapperExtension::OnAudioDeviceStateChanged(const char* device_id,
                                                     int device_type,
                                                     int device_state) {
  Report("OnAudioDeviceStateChanged", Str(device_id));
  Notify("OnAudioDeviceStateChanged", Styled(DeviceState(device_id, device_type, device_state)));
}

void VelaWrapperExtension::OnAudioMixingFinished() {
  Report("OnAudioMixingFinished", "");
  // A default Json::Value stands for "no members": the event still goes out, with "null" as its
  // text, and its name is the whole message.
  Notify("OnAudioMixingFinished", Styled(Json::Value()));
}

// Takes the event and does nothing: no report and no message, so the page is not told of it from
// here.
void VelaWrapperExtension::OnReserved11(int, int) {}

void VelaWrapperExtension::OnRemoteAudioMixingBegin() {
  Report("OnRemoteAudioMixingBegin", "");
  Notify("OnRemoteAudioMixingBegin", Styled(Json::Value()));
}

void VelaWrapperExtension::OnRemoteAudioMixingEnd() {
  Report("OnRemoteAudioMixingEnd", "");
  Notify("OnRemoteAudioMixingEnd", Styled(Json::Value()));
}

void VelaWrapperExtension::OnAudioEffectFinished(int sound_id) {
  Report("OnAudioEffectFinished", "");
  Notify("OnAudioEffectFinished", Styled(Object({{"soundId", sound_id}})));
}

void VelaWrapperExtension::OnNetworkQuality(const char* uid, int tx_quality, int rx_quality) {
  Notify("OnNetworkQuality",
         Styled(Object({{"uid", Str(uid)}, {"txQuality", tx_quality}, {"rxQuality", rx_quality}})));
}

void VelaWrapperExtension::OnLastmileQuality(int quality) {
  Notify("OnLastmileQuality", Styled(Object({{"quality", quality}})));
}

void VelaWrapperExtension::OnUserJoined(const char* uid, int elapsed) {
  Report("OnUserJoined", Str(uid));
  Notify("OnUserJoined", Styled(UidElapsed(uid, elapsed)));
}

// The join state stays as it is; among these handlers only join, rejoin and leave change it.
void VelaWrapperExtension::OnUserOffline(const char* uid, int reason) {
  Report("OnUserOffline", Str(uid));
  Notify("OnUserOffline", Styled(Object({{"uid", Str(uid)}, {"reason", reason}})));
}

void VelaWrapperExtension::OnUserMuteAudio(const char* uid, bool muted) {
  // The report names the user but not the new value, which is only in the message's "muted".
  Report("OnUserMuteAudio", Str(uid));
  Notify("OnUserMuteAudio", Styled(UidFlag(uid, "muted", muted)));
}

void VelaWrapperExtension::OnUserEnableAudio(const char* uid, bool enabled) {
  // Gives a line such as "42 enabled:1". The JSON member sent below is true, not "1".
  Report("OnUserEnableAudio", Str(uid) + " enabled:" + Flag(enabled));
  Notify("OnUserEnableAudio", Styled(UidFlag(uid, "enabled", enabled)));
}

void VelaWrapperExtension::OnUserEnableLocalAudio(const char* uid, bool enabled) {
  Report("OnUserEnableLocalAudio", Str(uid) + " enabled:" + Flag(enabled));
  Notify("OnUserEnableLocalAudio", Styled(UidFlag(uid, "enabled", enabled)));
}

void VelaWrapperExtension::OnApiCallExecuted(int err, const char* api, const char* result) {
  Notify("OnApiCallExecuted",
         Styled(Object({{"err", err}, {"api", Str(api)}, {"result", Str(result)}})));
}

void VelaWrapperExtension::OnLocalAudioStats(const velartc::LocalAudioStats& stats) {
  Notify("OnLocalAudioStats", Styled(Object({{"audioLossRate", Real(stats.audioLossRate)},
                                             {"sendKBitrate", stats.sendKBitrate},
                                             {"statsInterval", stats.statsInterval}})));
}

void VelaWrapperExtension::OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) {
  Notify("OnRemoteAudioStats", Styled(Object({{"uid", Str(stats.uid)},
                                              {"audioLossRate", Real(stats.audioLossRate)},
                                              {"receivedKBitrate", stats.receivedKBitrate},
                                              {"stallCount", stats.stallCount},
                                              {"stallDuration", stats.stallDuration},
                                              {"e2eDelay", stats.e2eDelay},
                                              {"statsInterval", stats.statsInterval}})));
}

// LeftByEvent() is not called here or in the two handlers below, so losing the connection leaves
// the join state alone until a leave or rejoin event changes it.
void VelaWrapperExtension::OnConnectionLost() {
  Report("OnConnectionLost", "");
  Notify("OnConnectionLost", Styled(Json::Value()));
}

void VelaWrapperExtension::OnConnectionInterrupted() {
  Report("OnConnectionInterrupted", "");
  Notify("OnConnectionInterrupted", Styled(Json::Value()));
}

void VelaWrapperExtension::OnConnectionBanned() {
  Report("OnConnectionBanned", "");
  Notify("OnConnectionBanned", Styled(Json::Value()));
}

void VelaWrapperExtension::OnRefreshRecordingServiceStatus(int status) {
  Report("OnRefreshRecordingServiceStatus", "");
  Notify("OnRefreshRecordingServiceStatus", Styled(Object({{"status", status}})));
}

void VelaWrapperExtension::OnStreamMessage(const char* uid,
                                           int stream_id,
                                           const char* data,
                                           int32_t length) {
  // The data ends at its first zero byte or after |length| bytes, whichever comes first.
  std::string text;
  // A length of zero or less must not reach the cast, where -1 would become a huge size_t.
  // strnlen() reads at most |length| bytes, so the data needs no terminator. For the bytes 'h',
  // 'i', 0, 'x' and length 4, "data" is "hi" and "length" stays 4.
  if (data && length > 0)
    text.assign(data, strnlen(data, static_cast<size_t>(length)));
  Notify("OnStreamMessage",
         Styled(Object(
             {{"uid", Str(uid)}, {"streamId", stream_id}, {"data", text}, {"length", length}})));
}

void VelaWrapperExtension::OnStreamMessageError(const char* uid,
                                                int stream_id,
                                                int code,
                                                int missed,
                                                int cached) {
  Notify("OnStreamMessageError", Styled(Object({{"uid", Str(uid)},
                                                {"streamId", stream_id},
                                                {"code", code},
                                                {"missed", missed},
                                                {"cached", cached}})));
}

void VelaWrapperExtension::OnMediaEngineLoadSuccess() {
  Report("OnMediaEngineLoadSuccess", "");
  Notify("OnMediaEngineLoadSuccess", Styled(Json::Value()));
}

void VelaWrapperExtension::OnMediaEngineStartCallSuccess() {
  Report("OnMediaEngineStartCallSuccess", "");
  Notify("OnMediaEngineStartCallSuccess", Styled(Json::Value()));
}

// Only passes on that the event came: the message is null, and this handler supplies nothing in
// return.
void VelaWrapperExtension::OnRequestToken() {
  Report("OnRequestToken", "");
  Notify("OnRequestToken", Styled(Json::Value()));
}

void VelaWrapperExtension::OnFirstLocalAudioFrame(int elapsed) {
  Report("OnFirstLocalAudioFrame", "");
  Notify("OnFirstLocalAudioFrame", Styled(Object({{"elapsed", elapsed}})));
}

void VelaWrapperExtension::OnFirstRemoteAudioFrame(const char* uid, int elapsed) {
  Report("OnFirstRemoteAudioFrame", Str(uid));
  Notify("OnFirstRemoteAudioFrame", Styled(UidElapsed(uid, elapsed)));
}

void VelaWrapperExtension::OnActiveSpeaker(const char* uid) {
  Report("OnActiveSpeaker", Str(uid));
  Notify("OnActiveSpeaker", Styled(Object({{"uid", Str(uid)}})));
}

// Both roles are sent, so the page can tell the transition without remembering the previous role;
// the report names neither.
void VelaWrapperExtension::OnClientRoleChanged(int old_role, int new_role) {
  Report("OnClientRoleChanged", "");
  Notify("OnClientRoleChanged", Styled(Object({{"oldRole", old_role}, {"newRole", new_role}})));
}

void VelaWrapperExtension::OnAudioDeviceVolumeChanged(int device_type, int volume, bool muted) {
  Notify("OnAudioDeviceVolumeChanged",
         Styled(Object({{"deviceType", device_type}, {"volume", volume}, {"muted", muted}})));
}

// The error goes along with the message and is not tested here, so the page has to read it before
// taking the stream as published.
void VelaWrapperExtension::OnStreamPublished(const char* url, int error) {
  Report("OnStreamPublished", "");
  Notify("OnStreamPublished", Styled(Object({{"url", Str(url)}, {"error", error}})));
}

void VelaWrapperExtension::OnStreamUnpublished(const char* url) {
  Report("OnStreamUnpublished", "");
  Notify("OnStreamUnpublished", Styled(Object({{"url", Str(url)}})));
}

void VelaWrapperExtension::OnTranscodingUpdated() {
  Report("OnTranscodingUpdated", "");
  Notify("OnTranscodingUpdated", Styled(Json::Value()));
}

void VelaWrapperExtension::OnPublishingRequestAnswered(const char* owner, int response, int error) {
  Notify("OnPublishingRequestAnswered",
         Styled(Object({{"owner", Str(owner)}, {"response", response}, {"error", error}})));
}

void VelaWrapperExtension::OnPublishingRequestReceived(const char* uid) {
  Notify("OnPublishingRequestReceived", Styled(Object({{"uid", Str(uid)}})));
}

void VelaWrapperExtension::OnUnpublishingRequestReceived(const char* owner) {
  Notify("OnUnpublishingRequestReceived", Styled(Object({{"owner", Str(owner)}})));
}

void VelaWrapperExtension::OnStreamInjectedStatus(const char* url, const char* uid, int status) {
  Notify("OnStreamInjectedStatus",
         Styled(Object({{"url", Str(url)}, {"uid", Str(uid)}, {"status", status}})));
}

// The keys have underscores where others here are in camel case. Receivers look members up by
// exact spelling, so changing one breaks them.
void VelaWrapperExtension::OnLogReport(const char* log_type, const char* log_content) {
  Notify("OnLogReport",
         Styled(Object({{"log_type", Str(log_type)}, {"log_content", Str(log_content)}})));
}

// The whole stream record is sent on removal too, in the same shape as in OnStreamAdd, so
// "streamId" can be used to match the two.
void VelaWrapperExtension::OnStreamRemove(const velartc::StreamInfo& stream) {
  Notify("OnStreamRemove", Styled(StreamObject(stream)));
}

void VelaWrapperExtension::OnStreamAdd(const velartc::StreamInfo& stream) {
  Notify("OnStreamAdd", Styled(StreamObject(stream)));
}

void VelaWrapperExtension::OnStreamSubscribed(int state_code,
                                              const char* stream_id,
                                              const velartc::StreamSubscription& subscription) {
  // This event and OnStreamPublishSucceed name the stream "stream_id", while the add and remove
  // events use "streamId"; a reader has to use the key of the event at hand.
  Notify("OnStreamSubscribed", Styled(Object({{"stateCode", state_code},
                                              {"stream_id", Str(stream_id)},
                                              {"subVideo", subscription.subVideo},
                                              {"subAudio", subscription.subAudio},
                                              {"videoIndex", subscription.videoIndex}})));
}

void VelaWrapperExtension::OnStreamPublishSucceed(const char* stream_id) {
  Notify("OnStreamPublishSucceed", Styled(Object({{"stream_id", Str(stream_id)}})));
}

void VelaWrapperExtension::OnAudioRouteChanged(int routing) {
  Notify("OnAudioRouteChanged", Styled(Object({{"routing", routing}})));
}

void VelaWrapperExtension::OnCustomMessage(const char* message) {
  Notify("OnCustomMessage", Styled(Object({{"message", Str(message)}})));
}

void VelaWrapperExtension::OnConnectionStateChanged(int state, int reason) {
  Report("OnConnectionStateChanged", std::to_string(state));
  Notify("OnConnectionStateChanged", Styled(Object({{"state", state}, {"reason", reason}})));
}

void VelaWrapperExtension::OnMessageReceived(const char* uid, const char* message) {
  Notify("OnMessageReceived", Styled(Object({{"uid", Str(uid)}, {"message", Str(message)}})));
}

// UInt keeps ids from 2147483648 up positive; as an int, 4294967295 would go out as -1 and could
// not be matched to the id it stands for.
void VelaWrapperExtension::OnMessageSendResult(uint32_t msgid, int error) {
  Notify("OnMessageSendResult", Styled(Object({{"msgid", UInt(msgid)}, {"error", error}})));
}

void VelaWrapperExtension::OnTranscodingError(const char* url, int error) {
  Notify("OnTranscodingError", Styled(Object({{"url", Str(url)}, {"error", error}})));
}

void VelaWrapperExtension::OnProviderEvent(int event, const char* direction, const char* message) {
  Notify(
      "OnProviderEvent",
      Styled(Object({{"event", event}, {"direction", Str(direction)}, {"message", Str(message)}})));
}

// The same members as for audio devices, so a receiver handling both has to go by the event name
// or by "deviceType".
void VelaWrapperExtension::OnVideoDeviceStateChanged(const char* device_id,
                                                     int device_type,
                                                     int device_state) {
  Report("OnVideoDeviceStateChanged", Str(device_id));
  Notify("OnVideoDeviceStateChanged", Styled(DeviceState(device_id, device_type, device_state)));
}

void VelaWrapperExtension::OnLocalAudioStateChanged(int local_audio_state, int error) {
  Notify("OnLocalAudioStateChanged",
         Styled(Object({{"localAudioState", local_audio_state}, {"error", error}})));
}

// The state key differs from the audio event's ("localVideoState" against "localAudioState"), so
// one reader cannot serve both unchanged.
void VelaWrapperExtension::OnLocalVideoStateChanged(int local_video_state, int error) {
  Notify("OnLocalVideoStateChanged",
         Styled(Object({{"localVideoState", local_video_state}, {"error", error}})));
}

void VelaWrapperExtension::OnFirstLocalVideoFrame(int width, int height, int elapsed) {
  Report("OnFirstLocalVideoFrame", "");
  Notify("OnFirstLocalVideoFrame", Styled(SizeElapsed(width, height, elapsed)));
}

void VelaWrapperExtension::OnFirstLocalScreenFrame(int width, int height, int elapsed) {
  Report("OnFirstLocalScreenFrame", "");
  Notify("OnFirstLocalScreenFrame", Styled(SizeElapsed(width, height, elapsed)));
}

void VelaWrapperExtension::OnFirstRemoteVideoDecoded(const char* uid,
                                                     int width,
                                                     int height,
                                                     int elapsed) {
  // The report line has no text here, while OnFirstRemoteVideoFrame reports the user; the two
  // messages have the same members.
  Report("OnFirstRemoteVideoDecoded", "");
  Notify("OnFirstRemoteVideoDecoded", Styled(UidSize(uid, width, height, "elapsed", elapsed)));
}

void VelaWrapperExtension::OnVideoSizeChanged(const char* uid,
                                              int width,
                                              int height,
                                              int rotation) {
  Report("OnVideoSizeChanged", Str(uid));
  // The fourth member is "rotation" here, where the first-frame events put "elapsed". Width and
  // height are sent as given and are not swapped for a quarter turn.
  Notify("OnVideoSizeChanged", Styled(UidSize(uid, width, height, "rotation", rotation)));
}

void VelaWrapperExtension::OnFirstRemoteVideoFrame(const char* uid,
                                                   int width,
                                                   int height,
                                                   int elapsed) {
  Report("OnFirstRemoteVideoFrame", Str(uid));
  Notify("OnFirstRemoteVideoFrame", Styled(UidSize(uid, width, height, "elapsed", elapsed)));
}

void VelaWrapperExtension::OnFirstRemoteScreenFrame(const char* uid,
                                                    int width,
                                                    int height,
                                                    int elapsed) {
  Report("OnFirstRemoteScreenFrame", Str(uid));
  Notify("OnFirstRemoteScreenFrame", Styled(UidSize(uid, width, height, "elapsed", elapsed)));
}

void VelaWrapperExtension::OnUserMuteVideo(const char* uid, bool muted) {
  Report("OnUserMuteVideo", Str(uid));
  Notify("OnUserMuteVideo", Styled(UidFlag(uid, "muted", muted)));
}

void VelaWrapperExtension::OnUserEnableVideo(const char* uid, bool enabled) {
  // Unlike OnUserEnableAudio, the report leaves out the flag, so the new value is only in the
  // message.
  Report("OnUserEnableVideo", Str(uid));
  Notify("OnUserEnableVideo", Styled(UidFlag(uid, "enabled", enabled)));
}

void VelaWrapperExtension::OnUserEnableLocalVideo(const char* uid, bool enabled) {
  Report("OnUserEnableLocalVideo", Str(uid));
  Notify("OnUserEnableLocalVideo", Styled(UidFlag(uid, "enabled", enabled)));
}

void VelaWrapperExtension::OnLocalVideoStats(const velartc::LocalVideoStats& stats) {
  // No report line is written for the statistics. Nothing is derived: target and sent values go
  // out side by side, so comparing them is the receiver's work.
  Notify("OnLocalVideoStats",
         Styled(Object({{"sentKBitrate", stats.sentKBitrate},
                        {"sentFrameRate", stats.sentFrameRate},
                        {"encoderOutputFrameRate", stats.encoderOutputFrameRate},
                        {"rendererOutputFrameRate", stats.rendererOutputFrameRate},
                        {"targetKBitrate", stats.targetKBitrate},
                        {"targetFrameRate", stats.targetFrameRate},
                        {"statsInterval", stats.statsInterval}})));
}

// A field of the record reaches the page only if it is listed here. The uid may be null and goes
// through Str() like the plain text arguments.
void VelaWrapperExtension::OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) {
  Notify("OnRemoteVideoStats",
         Styled(Object({{"uid", Str(stats.uid)},
                        {"width", stats.width},
                        {"height", stats.height},
                        {"videoLossRate", Real(stats.videoLossRate)},
                        {"receivedKBitrate", stats.receivedKBitrate},
                        {"decoderOutputFrameRate", stats.decoderOutputFrameRate},
                        {"rendererOutputFrameRate", stats.rendererOutputFrameRate},
                        {"stallCount", stats.stallCount},
                        {"stallDuration", stats.stallDuration},
                        {"e2eDelay", stats.e2eDelay},
                        {"isScreen", stats.isScreen},
                        {"statsInterval", stats.statsInterval}})));
}

void VelaWrapperExtension::OnCameraReady() {
  Report("OnCameraReady", "");
  Notify("OnCameraReady", Styled(Json::Value()));
}

// The rectangle is sent as the four numbers given, with no check or conversion, so a negative or
// empty area would go out as it is.
void VelaWrapperExtension::OnCameraFocusAreaChanged(int x, int y, int width, int height) {
  Notify("OnCameraFocusAreaChanged",
         Styled(Object({{"x", x}, {"y", y}, {"width", width}, {"height", height}})));
}

void VelaWrapperExtension::OnVideoStopped() {
  Report("OnVideoStopped", "");
  Notify("OnVideoStopped", Styled(Json::Value()));
}

void VelaWrapperExtension::OnRemoteAudioTransportStats(const char* uid,
                                                       int delay,
                                                       int lost,
                                                       int rx_kbit_rate) {
  Notify("OnRemoteAudioTransportStats", Styled(Transport(uid, delay, lost, rx_kbit_rate)));
}

void VelaWrapperExtension::OnRemoteVideoTransportStats(const char* uid,
                                                       int delay,
                                                       int lost,
                                                       int rx_kbit_rate) {
  Notify("OnRemoteVideoTransportStats", Styled(Transport(uid, delay, lost, rx_kbit_rate)));
}

void VelaWrapperExtension::OnRemoteVideoStateChanged(const char* uid, int state) {
  // No separator stands between the word and the number: user "42" in state 1 gives "42 state1",
  // which matters to anything that searches the report lines.
  Report("OnRemoteVideoStateChanged", Str(uid) + " state" + std::to_string(state));
  Notify("OnRemoteVideoStateChanged", Styled(Object({{"uid", Str(uid)}, {"state", state}})));
}

// The three switch events carry no data and write no report, so the event name alone says how far
// the switch has come.
void VelaWrapperExtension::OnRtcProviderSwitchStart() {
  Notify("OnRtcProviderSwitchStart", Styled(Json::Value()));
}

void VelaWrapperExtension::OnRtcProviderSwitchSuccess() {
  Notify("OnRtcProviderSwitchSuccess", Styled(Json::Value()));
}

void VelaWrapperExtension::OnRtcProviderSwitchError() {
  Notify("OnRtcProviderSwitchError", Styled(Json::Value()));
}

// |error_code| is not tested here, so the event only says that the engine called back; the
// receiver has to read "errorCode" to learn the outcome.
void VelaWrapperExtension::OnRtcConfigureEngineFinished(int error_code, const char* reason) {
  Notify("OnRtcConfigureEngineFinished",
         Styled(Object({{"errorCode", error_code}, {"reason", Str(reason)}})));
}

// The four reserved events from here on are accepted and dropped, with no report and no message.
void VelaWrapperExtension::OnReserved82() {}

void VelaWrapperExtension::OnReserved83(int, int, int) {}

void VelaWrapperExtension::OnReserved84(int, int) {}

void VelaWrapperExtension::OnReserved85(int, int, int) {}

// The pointer is unnamed and not read, so this body does not depend on it being non-null or on how
// long the result stays valid.
void VelaWrapperExtension::OnHandDetectResult(velartc::HandBoxResult*) {}
