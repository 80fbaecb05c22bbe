#include "platform/velaengine/src/event_injector.h"

#include <json/json.h>

#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;
using Builder = std::function<bool(const Json::Value&, EventCall*)>;

// How one parameter type is read from JSON, kept, and handed to the event.
template <typename T>
struct Param;

template <>
struct Param<const char*> {
  using Stored = std::string;
  static bool Read(const Json::Value& v, Stored* out) {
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
  std::tuple<typename Param<P>::Stored...> values;
  bool ok = (Param<P>::Read(json[keys[I]], &std::get<I>(values)) && ... && true);
  if (!ok)
    return false;
  *call = [fn, values](H* h) { (h->*fn)(Param<P>::Pass(std::get<I>(values))...); };
  return true;
}

template <typename... P>
bool Bind(void (H::*fn)(P...),
          const Json::Value& json,
          const std::array<const char*, sizeof...(P)>& keys,
          EventCall* call) {
  return BindAt(fn, json, keys, call, std::index_sequence_for<P...>());
}

bool Num(const Json::Value& json, const char* key, double* out) {
  if (!json[key].isNumeric())
    return false;
  *out = json[key].asDouble();
  return true;
}

bool Int(const Json::Value& json, const char* key, int32_t* out) {
  if (!json[key].isInt())
    return false;
  *out = json[key].asInt();
  return true;
}

// RtcStats from the members that carry it; the rest stay zero.
bool ReadRtcStats(const Json::Value& json, velartc::RtcStats* stats) {
  *stats = velartc::RtcStats();
  int32_t v[9] = {};
  const char* keys[9] = {"duration",        "txBytes",         "rxBytes",
                         "txKBitRate",      "rxKBitRate",      "rxAudioKBitRate",
                         "txAudioKBitRate", "rxVideoKBitRate", "txVideoKBitRate"};
  for (int i = 0; i < 9; ++i) {
    if (json.isMember(keys[i]) && !Int(json, keys[i], &v[i]))
      return false;
  }
  stats->duration = v[0];
  stats->txBytes = v[1];
  stats->rxBytes = v[2];
  stats->txKBitRate = static_cast<uint16_t>(v[3]);
  stats->rxKBitRate = static_cast<uint16_t>(v[4]);
  stats->rxAudioKBitRate = static_cast<uint16_t>(v[5]);
  stats->txAudioKBitRate = static_cast<uint16_t>(v[6]);
  stats->rxVideoKBitRate = static_cast<uint16_t>(v[7]);
  stats->txVideoKBitRate = static_cast<uint16_t>(v[8]);
  if (json.isMember("cpuAppUsage") && !Num(json, "cpuAppUsage", &stats->cpuAppUsage))
    return false;
  if (json.isMember("cpuTotalUsage") && !Num(json, "cpuTotalUsage", &stats->cpuTotalUsage))
    return false;
  return true;
}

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
  if (!list.isArray() || !Int(json, "totalVolume", &total))
    return false;
  auto uids = std::make_shared<std::vector<std::string>>();
  std::vector<uint32_t> volumes;
  for (const Json::Value& item : list) {
    if (!item.isObject() || !item["uid"].isString() || !item["volume"].isUInt())
      return false;
    uids->push_back(item["uid"].asString());
    volumes.push_back(item["volume"].asUInt());
  }
  *call = [uids, volumes, total](H* h) {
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
    velartc::HandBoxResult copy = result;
    h->OnHandDetectResult(&copy);
  };
  return true;
}

#define VELA_EVENT(Name, ...)                                                        \
  {                                                                                  \
#Name, [](const Json::Value& json,                                               \
              EventCall* call) { return Bind(&H::Name, json, {__VA_ARGS__}, call); } \
  }

const std::map<std::string, Builder>& Builders() {
  static const std::map<std::string, Builder> builders = {
      VELA_EVENT(OnJoinChannelSuccess, "channel", "uid", "elapsed"),
      VELA_EVENT(OnRejoinChannelSuccess, "channel", "uid", "elapsed"),
      VELA_EVENT(OnWarning, "warn"),
      VELA_EVENT(OnError, "err"),
      VELA_EVENT(OnAudioQuality, "uid", "quality", "delay", "lost"),
      {"OnAudioVolumeIndication", BindVolumeIndication},
      {"OnLeaveChannel", BindRtcStats<&H::OnLeaveChannel>},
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

bool BuildInjectedEvent(const std::string& name, const std::string& json, EventCall* call) {
  auto it = Builders().find(name);
  if (it == Builders().end())
    return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const std::string text = json.empty() ? "{}" : json;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
    return false;
  return it->second(root, call);
}

}  // namespace vela
