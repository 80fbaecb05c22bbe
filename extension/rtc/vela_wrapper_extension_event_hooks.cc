// The hand-written parts of VelaWrapperExtension's engine-event handlers: the report line
// and the JSON objects of the events whose members are records, lists or cut data. The
// handlers themselves are generated from liveclass/engine_events.def.
#include "extension/rtc/vela_wrapper_extension_event_hooks.h"

#include <cstring>

#include "ceflib/common/util/events.h"

namespace vela_extension_events {

namespace {

// The digits of the widened value show up in the JSON text: 0.1f appears as 0.10000000149011612
// and not as 0.1.
Json::Value Real(float value) {
  return Json::Value(static_cast<double>(value));
}

}  // namespace

// The prefix is made a std::string first because two C strings cannot be joined with +. |event|
// must not be null.
void Report(const char* event, const std::string& message) {
  util::SCString(std::string("VelaWrapperExtension::") + event, message);
}

// UInt keeps the duration and the byte counts unsigned, so 3000000000 bytes stay 3000000000 where
// an int would turn negative. int() sends the rates as signed numbers.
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

// Builds the nested profile list first, then the stream around it. The key spelling, such as
// "streamId" here against "stream_id" in StreamSubscribedObject(), is part of the message and has
// to stay as it is.
Json::Value StreamObject(const velartc::StreamInfo& s) {
  Json::Value profiles(Json::arrayValue);
  // A null list, or a count of zero or less, leaves the array empty. "profileCount" still carries
  // the number from the record, so a null list with a count of 3 gives "profiles":[] beside 3;
  // readers should go by the array.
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

// The speakers keep the order of the input. As in StreamObject(), "speakerNumber" repeats the
// argument and not the length of the list, which is empty when |speakers| is null.
Json::Value SpeakersObject(const velartc::SpeakerVolume* speakers,
                           unsigned int speaker_number,
                           int total_volume) {
  Json::Value list(Json::arrayValue);
  for (unsigned int i = 0; speakers && i < speaker_number; ++i)
    list.append(Object({{"uid", Str(speakers[i].uid)}, {"volume", UInt(speakers[i].volume)}}));
  return Object(
      {{"speakers", list}, {"speakerNumber", UInt(speaker_number)}, {"totalVolume", total_volume}});
}

Json::Value LocalAudioStatsObject(const velartc::LocalAudioStats& stats) {
  return Object({{"audioLossRate", Real(stats.audioLossRate)},
                 {"sendKBitrate", stats.sendKBitrate},
                 {"statsInterval", stats.statsInterval}});
}

// The uid goes through Str() because it may be null, and a string value must not be built from a
// null pointer.
Json::Value RemoteAudioStatsObject(const velartc::RemoteAudioStats& stats) {
  return Object({{"uid", Str(stats.uid)},
                 {"audioLossRate", Real(stats.audioLossRate)},
                 {"receivedKBitrate", stats.receivedKBitrate},
                 {"stallCount", stats.stallCount},
                 {"stallDuration", stats.stallDuration},
                 {"e2eDelay", stats.e2eDelay},
                 {"statsInterval", stats.statsInterval}});
}

Json::Value StreamMessageObject(const char* uid, int stream_id, const char* data, int32_t length) {
  // The data ends at its first zero byte or after |length| bytes, whichever comes first.
  std::string text;
  // The length has to be tested before the cast, as -1 would become a huge size_t. strnlen() lets
  // the data lack a terminator. The bytes 'a', 'b', 0, 'c' with length 4 give "data":"ab" and
  // "length":4.
  if (data && length > 0)
    text.assign(data, strnlen(data, static_cast<size_t>(length)));
  return Object({{"uid", Str(uid)}, {"streamId", stream_id}, {"data", text}, {"length", length}});
}

Json::Value StreamSubscribedObject(int state_code,
                                   const char* stream_id,
                                   const velartc::StreamSubscription& subscription) {
  return Object({{"stateCode", state_code},
                 {"stream_id", Str(stream_id)},
                 {"subVideo", subscription.subVideo},
                 {"subAudio", subscription.subAudio},
                 {"videoIndex", subscription.videoIndex}});
}

// Nothing is derived here: target and sent rates go out side by side as the record holds them, and
// comparing them is left to the receiver.
Json::Value LocalVideoStatsObject(const velartc::LocalVideoStats& stats) {
  return Object({{"sentKBitrate", stats.sentKBitrate},
                 {"sentFrameRate", stats.sentFrameRate},
                 {"encoderOutputFrameRate", stats.encoderOutputFrameRate},
                 {"rendererOutputFrameRate", stats.rendererOutputFrameRate},
                 {"targetKBitrate", stats.targetKBitrate},
                 {"targetFrameRate", stats.targetFrameRate},
                 {"statsInterval", stats.statsInterval}});
}

// A field added to the record reaches the message only when it is listed here too.
Json::Value RemoteVideoStatsObject(const velartc::RemoteVideoStats& stats) {
  return Object({{"uid", Str(stats.uid)},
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
                 {"statsInterval", stats.statsInterval}});
}

}  // namespace vela_extension_events
