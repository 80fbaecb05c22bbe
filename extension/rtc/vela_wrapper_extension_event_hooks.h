// What the generated engine-event handlers of VelaWrapperExtension (from
// liveclass/engine_events.def, liveclass/codegen/eventgen.py) build their messages with: the
// member helpers and the hand-written hooks of the events whose members are not one per
// argument. The wire format: jsoncpp writes members in key order, 32-bit floats widened to
// double with 17 significant digits. A null text from the engine is sent as "", a null list
// as an empty array; an event without members sends the JSON null.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include <json/json.h>

#include "extension/rtc/vela_wrapper_extension.h"

namespace vela_extension_events {

using Member = std::pair<const char*, Json::Value>;

inline std::string Str(const char* text) {
  return text ? std::string(text) : std::string();
}

inline const char* Flag(bool value) {
  return value ? "1" : "0";
}

// Null when there are no members.
inline Json::Value Object(std::initializer_list<Member> members) {
  Json::Value object;
  for (const Member& member : members)
    object[member.first] = member.second;
  return object;
}

inline Json::Value UInt(uint32_t value) {
  return Json::Value(static_cast<Json::UInt>(value));
}

inline std::string Styled(const Json::Value& value) {
  return value.toStyledString();
}

// The event's report line, under "VelaWrapperExtension::<event>".
void Report(const char* event, const std::string& message);

// The hooks (vela_wrapper_extension_event_hooks.cc): each event's JSON object.
Json::Value StatsObject(const velartc::RtcStats& stats);
Json::Value StreamObject(const velartc::StreamInfo& stream);
Json::Value SpeakersObject(const velartc::SpeakerVolume* speakers,
                           unsigned int speaker_number,
                           int total_volume);
Json::Value LocalAudioStatsObject(const velartc::LocalAudioStats& stats);
Json::Value RemoteAudioStatsObject(const velartc::RemoteAudioStats& stats);
Json::Value StreamMessageObject(const char* uid, int stream_id, const char* data, int32_t length);
Json::Value StreamSubscribedObject(int state_code,
                                   const char* stream_id,
                                   const velartc::StreamSubscription& subscription);
Json::Value LocalVideoStatsObject(const velartc::LocalVideoStats& stats);
Json::Value RemoteVideoStatsObject(const velartc::RemoteVideoStats& stats);

}  // namespace vela_extension_events
