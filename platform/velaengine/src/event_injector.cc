/*
 * Turns an event name and a JSON text into a callable that, given a handler, calls the matching
 * event method with the values from the JSON. BuildInjectedEvent finds the name in the Builders
 * table, parses the text and passes the object to that entry's builder. Events with plain
 * parameters go through Bind, which reads each value by the Param specialisation for its type;
 * events that take a record or a list have builders of their own, several of them resting on
 * ReadFields. A builder sets the callable as its last step, so rejected input gives false and
 * leaves it as it was.
 */
#include "platform/velaengine/src/event_injector.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;
using Builder = std::function<bool(const Json::Value&, EventCall*)>;

// How one parameter type is read from JSON, kept, and handed to the event.
template <typename T>
struct Param;

// The text is kept as a std::string because the JSON tree is gone by the time the event runs; Pass
// lends the handler a pointer into that kept string, valid only while the callable exists.
template <>
struct Param<const char*> {
  using Stored = std::string;
  static bool Read(const Json::Value& v, Stored* out) {
    // A key that is missing reads as a JSON null, which is not a string, so this test also makes
    // the parameter mandatory. The other specialisations rely on the same behaviour.
    if (!v.isString())
      return false;
    *out = v.asString();
    return true;
  }
  static const char* Pass(const Stored& s) { return s.c_str(); }
};

template <>
struct Param<int> {
  using Stored = int;
  static bool Read(const Json::Value& v, Stored* out) {
    // isInt looks at the value and not only at the JSON type: 3 and 3.0 pass, while 3.5 and
    // 3000000000 (beyond 32 bits) fail. Testing first matters, since asInt raises an error on a
    // value it can't convert.
    if (!v.isInt())
      return false;
    *out = v.asInt();
    return true;
  }
  static int Pass(Stored s) { return s; }
};

template <>
struct Param<unsigned int> {
  using Stored = unsigned int;
  static bool Read(const Json::Value& v, Stored* out) {
    // Negative numbers fail here, so -1 never turns into a huge unsigned value.
    if (!v.isUInt())
      return false;
    *out = v.asUInt();
    return true;
  }
  static unsigned int Pass(Stored s) { return s; }
};

template <>
struct Param<uint16_t> {
  using Stored = uint16_t;
  static bool Read(const Json::Value& v, Stored* out) {
    // The range is tested before the cast, so 70000 fails the event instead of wrapping to 4464.
    // The isUInt test has to come first because asUInt raises an error on other values.
    if (!v.isUInt() || v.asUInt() > 0xffff)
      return false;
    *out = static_cast<uint16_t>(v.asUInt());
    return true;
  }
  static uint16_t Pass(Stored s) { return s; }
};

template <>
struct Param<bool> {
  using Stored = bool;
  static bool Read(const Json::Value& v, Stored* out) {
    // Only the JSON literals true and false pass; 0 and 1 are numbers and fail the event.
    if (!v.isBool())
      return false;
    *out = v.asBool();
    return true;
  }
  static bool Pass(Stored s) { return s; }
};

template <typename... P, size_t... I>
bool BindAt(void (H::*fn)(P...),
            const Json::Value& json,
            const std::array<const char*, sizeof...(P)>& keys,
            EventCall* call,
            std::index_sequence<I...>) {
  // Holds the stored forms (strings, not pointers), so that copying the tuple into the callable
  // copies the text as well.
  std::tuple<typename Param<P>::Stored...> values;
  // The fold reads from left to right and stops at the first value that fails. The closing true
  // makes the result true for events without parameters, where the pack is empty.
  bool ok = (Param<P>::Read(json[keys[I]], &std::get<I>(values)) && ... && true);
  if (!ok)
    return false;
  *call = [fn, values](H* h) { (h->*fn)(Param<P>::Pass(std::get<I>(values))...); };
  return true;
}

// Deduces the parameter types from the event method itself, so the keys must stand in the order of
// the method's parameters. With the keys "uid" and "elapsed", the object {"uid": "7", "elapsed":
// 120} becomes a call with "7" and 120.
template <typename... P>
bool Bind(void (H::*fn)(P...),
          const Json::Value& json,
          const std::array<const char*, sizeof...(P)>& keys,
          EventCall* call) {
  return BindAt(fn, json, keys, call, std::index_sequence_for<P...>());
}

// Reads a mandatory number, whole or fractional; a missing key or another type gives false and
// leaves the output as it was.
bool Num(const Json::Value& json, const char* key, double* out) {
  if (!json[key].isNumeric())
    return false;
  *out = json[key].asDouble();
  return true;
}

// Reads a mandatory whole number that fits 32 bits. ReadFields makes it optional by asking
// isMember first.
bool Int(const Json::Value& json, const char* key, int32_t* out) {
  if (!json[key].isInt())
    return false;
  *out = json[key].asInt();
  return true;
}

// Record fields read from optional members: a member that is absent leaves its field as
// it is; one of the wrong type fails the whole event.
struct IntField {
  const char* key;
  // Must stay valid only for the ReadFields call, which writes through it and keeps nothing.
  int32_t* out;
};
struct FloatField {
  const char* key;
  float* out;
};
struct BoolField {
  const char* key;
  bool* out;
};

// Stops at the first bad member, and fields set before it keep their new values, so callers fill a
// local record and abandon it on false. A member that is present but null counts as the wrong
// type, not as absent. The JSON value must be an object, since isMember accepts nothing else but
// null.
bool ReadFields(const Json::Value& json,
                std::initializer_list<IntField> ints,
                std::initializer_list<FloatField> floats = {},
                std::initializer_list<BoolField> bools = {}) {
  for (const IntField& f : ints) {
    if (json.isMember(f.key) && !Int(json, f.key, f.out))
      return false;
  }
  for (const FloatField& f : floats) {
    // Num delivers a double while the record holds a float, so the value passes through this local
    // and is narrowed only once it is known to be good.
    double value = 0;
    if (json.isMember(f.key) && !Num(json, f.key, &value))
      return false;
    if (json.isMember(f.key))
      *f.out = static_cast<float>(value);
  }
  for (const BoolField& f : bools) {
    if (json.isMember(f.key) && !json[f.key].isBool())
      return false;
    if (json.isMember(f.key))
      *f.out = json[f.key].asBool();
  }
  return true;
}

// RtcStats from the members that carry it; the rest stay zero. The rates are 16 bits
// wide and take the value's low bits.
bool ReadRtcStats(const Json::Value& json, velartc::RtcStats* stats) {
  *stats = velartc::RtcStats();
  // ReadFields writes 32-bit integers, but some of the target fields are narrower, so the values
  // land here first. Each index must match between the list below and the assignments after it.
  int32_t v[9] = {};
  if (!ReadFields(json, {{"duration", &v[0]},
                         {"txBytes", &v[1]},
                         {"rxBytes", &v[2]},
                         {"txKBitRate", &v[3]},
                         {"rxKBitRate", &v[4]},
                         {"rxAudioKBitRate", &v[5]},
                         {"txAudioKBitRate", &v[6]},
                         {"rxVideoKBitRate", &v[7]},
                         {"txVideoKBitRate", &v[8]}}))
    return false;
  stats->duration = v[0];
  stats->txBytes = v[1];
  stats->rxBytes = v[2];
  // For example, 70000 is stored as 4464 (70000 - 65536), in contrast to a uint16_t event
  // parameter, where the same number fails the event.
  stats->txKBitRate = static_cast<uint16_t>(v[3]);
  stats->rxKBitRate = static_cast<uint16_t>(v[4]);
  stats->rxAudioKBitRate = static_cast<uint16_t>(v[5]);
  stats->txAudioKBitRate = static_cast<uint16_t>(v[6]);
  stats->rxVideoKBitRate = static_cast<uint16_t>(v[7]);
  stats->txVideoKBitRate = static_cast<uint16_t>(v[8]);
  // The two usage figures are doubles, which ReadFields has no list for, so they repeat its rule
  // by hand: absent leaves the zero, a wrong type fails.
  if (json.isMember("cpuAppUsage") && !Num(json, "cpuAppUsage", &stats->cpuAppUsage))
    return false;
  if (json.isMember("cpuTotalUsage") && !Num(json, "cpuTotalUsage", &stats->cpuTotalUsage))
    return false;
  return true;
}

bool BindLocalAudioStats(const Json::Value& json, EventCall* call) {
  velartc::LocalAudioStats stats = {};
  if (!ReadFields(json,
                  {{"sendKBitrate", &stats.sendKBitrate}, {"statsInterval", &stats.statsInterval}},
                  {{"audioLossRate", &stats.audioLossRate}}))
    return false;
  *call = [stats](H* h) { h->OnLocalAudioStats(stats); };
  return true;
}

// Unlike the numeric fields, "uid" is mandatory: without it the event is refused.
bool BindRemoteAudioStats(const Json::Value& json, EventCall* call) {
  velartc::RemoteAudioStats stats = {};
  if (!json["uid"].isString() || !ReadFields(json,
                                             {{"receivedKBitrate", &stats.receivedKBitrate},
                                              {"stallCount", &stats.stallCount},
                                              {"stallDuration", &stats.stallDuration},
                                              {"e2eDelay", &stats.e2eDelay},
                                              {"statsInterval", &stats.statsInterval}},
                                             {{"audioLossRate", &stats.audioLossRate}}))
    return false;
  std::string uid = json["uid"].asString();
  *call = [stats, uid](H* h) {
    // The uid pointer is set at the time of the call and not when the callable is built: it has to
    // point into the string held by the callable being run, and one taken earlier would refer to
    // the builder's local string, which is gone by then. The other builders with text in a record
    // do the same.
    velartc::RemoteAudioStats copy = stats;
    copy.uid = uid.c_str();
    h->OnRemoteAudioStats(copy);
  };
  return true;
}

bool BindLocalVideoStats(const Json::Value& json, EventCall* call) {
  velartc::LocalVideoStats stats = {};
  if (!ReadFields(json, {{"sentKBitrate", &stats.sentKBitrate},
                         {"sentFrameRate", &stats.sentFrameRate},
                         {"encoderOutputFrameRate", &stats.encoderOutputFrameRate},
                         {"rendererOutputFrameRate", &stats.rendererOutputFrameRate},
                         {"targetKBitrate", &stats.targetKBitrate},
                         {"targetFrameRate", &stats.targetFrameRate},
                         {"statsInterval", &stats.statsInterval}}))
    return false;
  *call = [stats](H* h) { h->OnLocalVideoStats(stats); };
  return true;
}

// Follows BindRemoteAudioStats, with "uid" mandatory and its pointer set during the call; the
// numbers and the flag are optional.
bool BindRemoteVideoStats(const Json::Value& json, EventCall* call) {
  velartc::RemoteVideoStats stats = {};
  if (!json["uid"].isString() ||
      !ReadFields(json,
                  {{"width", &stats.width},
                   {"height", &stats.height},
                   {"receivedKBitrate", &stats.receivedKBitrate},
                   {"decoderOutputFrameRate", &stats.decoderOutputFrameRate},
                   {"rendererOutputFrameRate", &stats.rendererOutputFrameRate},
                   {"stallCount", &stats.stallCount},
                   {"stallDuration", &stats.stallDuration},
                   {"e2eDelay", &stats.e2eDelay},
                   {"statsInterval", &stats.statsInterval}},
                  {{"videoLossRate", &stats.videoLossRate}}, {{"isScreen", &stats.isScreen}}))
    return false;
  std::string uid = json["uid"].asString();
  *call = [stats, uid](H* h) {
    velartc::RemoteVideoStats copy = stats;
    copy.uid = uid.c_str();
    h->OnRemoteVideoStats(copy);
  };
  return true;
}

// StreamInfo: "streamId", "userId", the three flags, "profileCount" and "profiles"
// (objects of "width", "height", "fps", "maxSendKbps", "scaleMode").
template <void (H::*Fn)(const velartc::StreamInfo&)>
bool BindStreamInfo(const Json::Value& json, EventCall* call) {
  // Both ids are mandatory, while the count, the flags and the profiles may be left out.
  if (!json["streamId"].isString() || !json["userId"].isString())
    return false;
  velartc::StreamInfo info = {};
  if (!ReadFields(json, {{"profileCount", &info.profileCount}}, {},
                  {{"isScreen", &info.isScreen},
                   {"hasVideo", &info.hasVideo},
                   {"hasAudio", &info.hasAudio}}))
    return false;
  std::vector<velartc::StreamProfile> profiles;
  // A missing "profiles" reads as null, which has nothing to iterate over, so the list stays
  // empty. One bad entry fails the whole event rather than being skipped.
  for (const Json::Value& item : json["profiles"]) {
    velartc::StreamProfile p;
    // Starts from the values a new StreamProfile has, so members left out of the JSON keep those.
    // The order of the slots must match the reads and the assignments below.
    int32_t v[5] = {static_cast<int32_t>(p.width), static_cast<int32_t>(p.height),
                    static_cast<int32_t>(p.fps), static_cast<int32_t>(p.maxSendKbps), p.scaleMode};
    if (!item.isObject() || !ReadFields(item, {{"width", &v[0]},
                                               {"height", &v[1]},
                                               {"fps", &v[2]},
                                               {"maxSendKbps", &v[3]},
                                               {"scaleMode", &v[4]}}))
      return false;
    p.width = v[0];
    p.height = v[1];
    p.fps = v[2];
    p.maxSendKbps = v[3];
    p.scaleMode = v[4];
    profiles.push_back(p);
  }
  std::string streamId = json["streamId"].asString();
  std::string userId = json["userId"].asString();
  *call = [info, profiles, streamId, userId](H* h) {
    velartc::StreamInfo copy = info;
    // The record points into this copy, which lives until the handler returns; a handler that
    // needs the profiles longer has to copy them.
    std::vector<velartc::StreamProfile> list = profiles;
    copy.streamId = streamId.c_str();
    copy.userId = userId.c_str();
    copy.profiles = list.empty() ? nullptr : list.data();
    // The handler reads as many profiles as the count says: never more than it is given.
    copy.profileCount = std::min<int32_t>(copy.profileCount, static_cast<int32_t>(list.size()));
    (h->*Fn)(copy);
  };
  return true;
}

// The id is read from "stream_id" here, whereas BindStreamInfo reads "streamId". It and
// "stateCode" are mandatory; the subscription's members keep their initial values when absent.
bool BindStreamSubscribed(const Json::Value& json, EventCall* call) {
  int32_t stateCode = 0;
  velartc::StreamSubscription subscription;
  if (!Int(json, "stateCode", &stateCode) || !json["stream_id"].isString() ||
      !ReadFields(json, {{"videoIndex", &subscription.videoIndex}}, {},
                  {{"subVideo", &subscription.subVideo}, {"subAudio", &subscription.subAudio}}))
    return false;
  std::string streamId = json["stream_id"].asString();
  *call = [stateCode, streamId, subscription](H* h) {
    h->OnStreamSubscribed(stateCode, streamId.c_str(), subscription);
  };
  return true;
}

// Takes the event method as a template argument, so each use is a plain function with the Builder
// signature. OnLeaveChannel and OnRtcStats share it because both take just an RtcStats.
template <void (H::*Fn)(const velartc::RtcStats&)>
bool BindRtcStats(const Json::Value& json, EventCall* call) {
  velartc::RtcStats stats;
  if (!ReadRtcStats(json, &stats))
    return false;
  *call = [stats](H* h) { (h->*Fn)(stats); };
  return true;
}

bool BindVolumeIndication(const Json::Value& json, EventCall* call) {
  const Json::Value& list = json["speakers"];
  int32_t total = 0;
  // "speakers" must be present even when nobody speaks, as an empty array; a missing one is null
  // and fails here.
  if (!list.isArray() || !Int(json, "totalVolume", &total))
    return false;
  // Shared, so that copies of the callable refer to the same strings instead of duplicating them.
  // Nothing changes the vector after this function returns, which keeps the pointers handed to
  // handlers steady.
  auto uids = std::make_shared<std::vector<std::string>>();
  std::vector<uint32_t> volumes;
  for (const Json::Value& item : list) {
    // uids and volumes grow together and are paired by index when the event runs, so an entry is
    // checked in full before either gets a value.
    if (!item.isObject() || !item["uid"].isString() || !item["volume"].isUInt())
      return false;
    uids->push_back(item["uid"].asString());
    volumes.push_back(item["volume"].asUInt());
  }
  *call = [uids, volumes, total](H* h) {
    // Built anew for each call, since the entries carry pointers into uids. With no speakers the
    // handler gets a null pointer and a count of 0.
    std::vector<velartc::SpeakerVolume> speakers;
    for (size_t i = 0; i < volumes.size(); ++i)
      speakers.push_back(velartc::SpeakerVolume{(*uids)[i].c_str(), volumes[i]});
    h->OnAudioVolumeIndication(speakers.empty() ? nullptr : speakers.data(),
                               static_cast<unsigned int>(speakers.size()), total);
  };
  return true;
}

bool BindHandResult(const Json::Value& json, EventCall* call) {
  velartc::HandBoxResult result = {};
  // Added to each key name: the first hand is read from "l", "t", "r", "b", "a" and "s", the
  // second from "l1", "t1", "r1", "b1", "a1" and "s1". All twelve are mandatory, even when
  // "handCount" is less than two.
  const char* suffix[2] = {"", "1"};
  for (int hand = 0; hand < 2; ++hand) {
    double box[4];
    const char* names[4] = {"l", "t", "r", "b"};
    for (int i = 0; i < 4; ++i) {
      if (!Num(json, (std::string(names[i]) + suffix[hand]).c_str(), &box[i]))
        return false;
    }
    std::string a = std::string("a") + suffix[hand];
    std::string s = std::string("s") + suffix[hand];
    if (!json[a].isUInt() || !json[s].isUInt())
      return false;
    result.hands[hand] = velartc::HandBox{static_cast<float>(box[0]), static_cast<float>(box[1]),
                                          static_cast<float>(box[2]), static_cast<float>(box[3]),
                                          json[a].asUInt(),           json[s].asUInt()};
  }
  if (!Int(json, "handCount", &result.handCount))
    return false;
  *call = [result](H* h) {
    // The handler gets the address of a copy made for this call, so the callable's own record
    // stays unchanged for a later one.
    velartc::HandBoxResult copy = result;
    h->OnHandDetectResult(&copy);
  };
  return true;
}

// Makes a table entry for an event with plain parameters. The method's name doubles as the lookup
// string, so the two can't drift apart. Too many keys fail to compile, but too few would leave
// null pointers in the key array, so the count has to be checked by hand when adding an entry.
#define VELA_EVENT(Name, ...)                                                        \
  {                                                                                  \
#Name, [](const Json::Value& json,                                               \
              EventCall* call) { return Bind(&H::Name, json, {__VA_ARGS__}, call); } \
  }

// The table is built on the first call, which C++ makes safe between threads, and is only read
// afterwards. Names are matched exactly, including case. Entries written without the macro name
// the event twice, as a string and as a method, and both must be changed together.
const std::map<std::string, Builder>& Builders() {
  static const std::map<std::string, Builder> builders = {
      VELA_EVENT(OnJoinChannelSuccess, "channel", "uid", "elapsed"),
      VELA_EVENT(OnRejoinChannelSuccess, "channel", "uid", "elapsed"),
      VELA_EVENT(OnWarning, "warn"),
      VELA_EVENT(OnError, "err"),
      VELA_EVENT(OnAudioQuality, "uid", "quality", "delay", "lost"),
      {"OnAudioVolumeIndication", BindVolumeIndication},
      {"OnLeaveChannel", BindRtcStats<&H::OnLeaveChannel>},
      {"OnLocalAudioStats", BindLocalAudioStats},
      {"OnRemoteAudioStats", BindRemoteAudioStats},
      {"OnLocalVideoStats", BindLocalVideoStats},
      {"OnRemoteVideoStats", BindRemoteVideoStats},
      {"OnStreamAdd", BindStreamInfo<&H::OnStreamAdd>},
      {"OnStreamRemove", BindStreamInfo<&H::OnStreamRemove>},
      {"OnStreamSubscribed", BindStreamSubscribed},
      {"OnRtcStats", BindRtcStats<&H::OnRtcStats>},
      VELA_EVENT(OnAudioDeviceStateChanged, "deviceId", "deviceType", "deviceState"),
      VELA_EVENT(OnAudioMixingFinished),
      VELA_EVENT(OnRemoteAudioMixingBegin),
      VELA_EVENT(OnRemoteAudioMixingEnd),
      VELA_EVENT(OnAudioEffectFinished, "soundId"),
      VELA_EVENT(OnNetworkQuality, "uid", "txQuality", "rxQuality"),
      VELA_EVENT(OnLastmileQuality, "quality"),
      VELA_EVENT(OnUserJoined, "uid", "elapsed"),
      VELA_EVENT(OnUserOffline, "uid", "reason"),
      VELA_EVENT(OnUserMuteAudio, "uid", "muted"),
      VELA_EVENT(OnUserEnableAudio, "uid", "enabled"),
      VELA_EVENT(OnUserEnableLocalAudio, "uid", "enabled"),
      VELA_EVENT(OnApiCallExecuted, "err", "api", "result"),
      VELA_EVENT(OnConnectionLost),
      VELA_EVENT(OnConnectionInterrupted),
      VELA_EVENT(OnConnectionBanned),
      VELA_EVENT(OnRefreshRecordingServiceStatus, "status"),
      VELA_EVENT(OnStreamMessage, "uid", "streamId", "data", "length"),
      VELA_EVENT(OnStreamMessageError, "uid", "streamId", "code", "missed", "cached"),
      VELA_EVENT(OnMediaEngineLoadSuccess),
      VELA_EVENT(OnMediaEngineStartCallSuccess),
      VELA_EVENT(OnRequestToken),
      VELA_EVENT(OnFirstLocalAudioFrame, "elapsed"),
      VELA_EVENT(OnFirstRemoteAudioFrame, "uid", "elapsed"),
      VELA_EVENT(OnActiveSpeaker, "uid"),
      VELA_EVENT(OnClientRoleChanged, "oldRole", "newRole"),
      VELA_EVENT(OnAudioDeviceVolumeChanged, "deviceType", "volume", "muted"),
      VELA_EVENT(OnStreamPublished, "url", "error"),
      VELA_EVENT(OnStreamUnpublished, "url"),
      VELA_EVENT(OnTranscodingUpdated),
      VELA_EVENT(OnPublishingRequestAnswered, "owner", "response", "error"),
      VELA_EVENT(OnPublishingRequestReceived, "uid"),
      VELA_EVENT(OnUnpublishingRequestReceived, "owner"),
      VELA_EVENT(OnStreamInjectedStatus, "url", "uid", "status"),
      VELA_EVENT(OnLogReport, "log_type", "log_content"),
      VELA_EVENT(OnStreamPublishSucceed, "stream_id"),
      VELA_EVENT(OnAudioRouteChanged, "routing"),
      VELA_EVENT(OnCustomMessage, "message"),
      VELA_EVENT(OnConnectionStateChanged, "state", "reason"),
      VELA_EVENT(OnMessageReceived, "uid", "message"),
      VELA_EVENT(OnMessageSendResult, "msgid", "error"),
      VELA_EVENT(OnTranscodingError, "url", "error"),
      VELA_EVENT(OnProviderEvent, "event", "direction", "message"),
      VELA_EVENT(OnVideoDeviceStateChanged, "deviceId", "deviceType", "deviceState"),
      VELA_EVENT(OnLocalAudioStateChanged, "localAudioState", "error"),
      VELA_EVENT(OnLocalVideoStateChanged, "localVideoState", "error"),
      VELA_EVENT(OnFirstLocalVideoFrame, "width", "height", "elapsed"),
      VELA_EVENT(OnFirstLocalScreenFrame, "width", "height", "elapsed"),
      VELA_EVENT(OnFirstRemoteVideoDecoded, "uid", "width", "height", "elapsed"),
      VELA_EVENT(OnVideoSizeChanged, "uid", "width", "height", "rotation"),
      VELA_EVENT(OnFirstRemoteVideoFrame, "uid", "width", "height", "elapsed"),
      VELA_EVENT(OnFirstRemoteScreenFrame, "uid", "width", "height", "elapsed"),
      VELA_EVENT(OnUserMuteVideo, "uid", "muted"),
      VELA_EVENT(OnUserEnableVideo, "uid", "enabled"),
      VELA_EVENT(OnUserEnableLocalVideo, "uid", "enabled"),
      VELA_EVENT(OnCameraReady),
      VELA_EVENT(OnCameraFocusAreaChanged, "x", "y", "width", "height"),
      VELA_EVENT(OnVideoStopped),
      VELA_EVENT(OnRemoteAudioTransportStats, "uid", "delay", "lost", "rxKBitRate"),
      VELA_EVENT(OnRemoteVideoTransportStats, "uid", "delay", "lost", "rxKBitRate"),
      VELA_EVENT(OnRemoteVideoStateChanged, "uid", "state"),
      VELA_EVENT(OnRtcProviderSwitchStart),
      VELA_EVENT(OnRtcProviderSwitchSuccess),
      VELA_EVENT(OnRtcProviderSwitchError),
      VELA_EVENT(OnRtcConfigureEngineFinished, "errorCode", "reason"),
      {"OnHandDetectResult", BindHandResult},
  };
  return builders;
}

#undef VELA_EVENT

}  // namespace

// Gives false for an unknown name, text that does not parse, a root that is not an object, or a
// member the event's builder refuses. No handler is called here; that happens when the caller runs
// the result.
bool BuildInjectedEvent(const std::string& name, const std::string& json, EventCall* call) {
  auto it = Builders().find(name);
  if (it == Builders().end())
    return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // Empty text stands for an object without members, so events such as OnConnectionLost need no
  // JSON at all. OnLeaveChannel also accepts it and then reports zero statistics, as its members
  // are all optional.
  const std::string text = json.empty() ? "{}" : json;
  // The builders look members up by key, which jsoncpp permits only on an object or null, so an
  // array or a bare number has to be turned away before one is called.
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
    return false;
  return it->second(root, call);
}

}  // namespace vela
