// VelaCallback's event table: one row per engine event the extension program sends back.
// A row reads its members in order, each present and of its type (text: a string; int: an
// integer in the signed 32-bit range; uint: in the unsigned range; int64; bool: true or
// false only; number: any number; array), and calls the bridge's engine event of the same
// name with them. The members the extension program writes unsigned (the byte counts and
// duration of the statistics, a speaker's volume and the count, a profile's sizes, a
// message id, the audio end-to-end delay) are read as 32 bits of either sign: read as
// signed only, a class that had sent 2 GB would lose its leave event. A row's log line goes under
// "VelaCallback::OnCallMethod_<name> ", at entry with the raw data or an empty message, or after
// the checks.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/json_read.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"

namespace {

using Handler = velartc::IVelaRtcEngineEventHandler;
using Row = std::pair<const std::string, VelaCallback::EventHandler>;

std::string Tag(const std::string& name) {
  return "VelaCallback::OnCallMethod_" + name + " ";
}

// The parsed event: the root object, or nothing (also for text nested too deeply to read).
bool Parse(const std::string& data, Json::Value* root) {
  return util::ParseJsonObject(data, root);
}

const Json::Value* Member(const Json::Value& root, const char* key) {
  return root.find(key, key + std::strlen(key));
}

// How one parameter of an engine event is read from its member.
template <typename P>
struct Field;

template <>
struct Field<const char*> {
  using Stored = std::string;
  static bool Read(const Json::Value* v, Stored* out) {
    if (!v || !v->isString())
      return false;
    *out = v->asString();
    return true;
  }
  static const char* Pass(const Stored& s) { return s.c_str(); }
};

template <>
struct Field<bool> {
  using Stored = bool;
  static bool Read(const Json::Value* v, Stored* out) {
    if (!v || !v->isBool())
      return false;
    *out = v->asBool();
    return true;
  }
  static bool Pass(Stored s) { return s; }
};

// Ints of the event, handed on in the width of the engine's parameter.
template <typename P>
struct IntField {
  using Stored = int32_t;
  static bool Read(const Json::Value* v, Stored* out) {
    if (!v || !v->isInt())
      return false;
    *out = v->asInt();
    return true;
  }
  static P Pass(Stored s) { return static_cast<P>(s); }
};
template <>
struct Field<int> : IntField<int> {};
template <>
struct Field<uint16_t> : IntField<uint16_t> {};
// An integer in the signed or the unsigned 32-bit range.
struct Int32OfEitherSign {
  using Stored = int64_t;
  static bool Read(const Json::Value* v, Stored* out) {
    if (!v || !(v->isInt() || v->isUInt()))
      return false;
    *out = v->asInt64();
    return true;
  }
};
// Unsigned engine parameters, which the extension program writes unsigned: their 32 bits.
template <>
struct Field<uint32_t> {
  using Stored = uint32_t;
  static bool Read(const Json::Value* v, Stored* out) {
    int64_t value = 0;
    if (!Int32OfEitherSign::Read(v, &value))
      return false;
    *out = static_cast<uint32_t>(value);
    return true;
  }
  static uint32_t Pass(Stored s) { return s; }
};

enum class Log { kNone, kEntryData, kEntryEmpty };

template <typename... P, size_t... I>
void Deliver(VelaCallback& self,
             const Json::Value& root,
             void (Handler::*event)(P...),
             const std::array<const char*, sizeof...(P)>& keys,
             std::index_sequence<I...>) {
  std::tuple<typename Field<P>::Stored...> values;
  // Each member in order; the first missing or of another type drops the event.
  if (!(Field<P>::Read(Member(root, keys[I]), &std::get<I>(values)) && ...))
    return;
  self.WithBridge(
      [&](VelaBridge* bridge) { (bridge->*event)(Field<P>::Pass(std::get<I>(values))...); });
}

// A row that hands its members, in the order of |keys|, to the bridge's |event|.
template <typename... P, typename... K>
Row Event(const std::string& name, Log log, void (Handler::*event)(P...), K... keys) {
  static_assert(sizeof...(K) == sizeof...(P), "one member per parameter");
  const std::array<const char*, sizeof...(P)> names{keys...};
  return {name, [name, log, event, names](VelaCallback& self, const std::string& data) {
            if (log == Log::kEntryData)
              util::SCString(Tag(name), data);
            else if (log == Log::kEntryEmpty)
              util::SCString(Tag(name), "");
            Json::Value root;
            if (sizeof...(P) > 0 && !Parse(data, &root))
              return;
            Deliver(self, root, event, names, std::index_sequence_for<P...>());
          }};
}

// Reads members of a record row; false at the first one missing or of another type.
class Members {
 public:
  explicit Members(const Json::Value& root) : root_(root) {}
  bool Text(const char* key, std::string* out) {
    return Field<const char*>::Read(Member(root_, key), out);
  }
  bool Bool(const char* key, bool* out) { return Field<bool>::Read(Member(root_, key), out); }
  template <typename T>
  bool Int(const char* key, T* out) {
    return Read<Field<int>>(key, out);
  }
  // An integer in the signed or the unsigned 32-bit range, its 32 bits in |out|.
  template <typename T>
  bool Bits32(const char* key, T* out) {
    return Read<Field<uint32_t>>(key, out);
  }
  // A count, which the extension program writes unsigned.
  bool Count(const char* key, int64_t* out) { return Read<Int32OfEitherSign>(key, out); }
  bool UInt(const char* key, uint32_t* out) {
    const Json::Value* v = Member(root_, key);
    if (!v || !v->isUInt())
      return false;
    *out = v->asUInt();
    return true;
  }
  bool Int64(const char* key, int64_t* out) {
    const Json::Value* v = Member(root_, key);
    if (!v || !v->isInt64())
      return false;
    *out = v->asInt64();
    return true;
  }
  template <typename T>
  bool Number(const char* key, T* out) {
    const Json::Value* v = Member(root_, key);
    if (!v || !v->isNumeric() || v->isBool())
      return false;
    *out = static_cast<T>(v->asDouble());
    return true;
  }
  const Json::Value* Array(const char* key) {
    const Json::Value* v = Member(root_, key);
    return v && v->isArray() ? v : nullptr;
  }

 private:
  template <typename F, typename T>
  bool Read(const char* key, T* out) {
    typename F::Stored value{};
    if (!F::Read(Member(root_, key), &value))
      return false;
    *out = static_cast<T>(value);
    return true;
  }

  const Json::Value& root_;
};

// OnJoinChannelSuccess and OnRejoinChannelSuccess: the uid logged after the checks, under
// a tag without the trailing blank.
Row Joined(const std::string& name,
           Log /*log*/,
           void (Handler::*event)(const char*, const char*, int)) {
  return {
      name, [name, event](VelaCallback& self, const std::string& data) {
        Json::Value root;
        if (!Parse(data, &root))
          return;
        Members m(root);
        std::string channel, uid;
        int elapsed = 0;
        if (!m.Text("channel", &channel) || !m.Text("uid", &uid) || !m.Int("elapsed", &elapsed))
          return;
        util::SCString("VelaCallback::OnCallMethod_" + name, uid);
        self.WithBridge([&](VelaBridge* b) { (b->*event)(channel.c_str(), uid.c_str(), elapsed); });
      }};
}

// OnLeaveChannel and OnRtcStats: an all-zero RtcStats with the carried members; the
// six rates truncated to 16 bits; logged after the checks unless |log| is Log::kNone.
Row Stats(const std::string& name, Log log, void (Handler::*event)(const velartc::RtcStats&)) {
  return {name, [name, log, event](VelaCallback& self, const std::string& data) {
            Json::Value root;
            if (!Parse(data, &root))
              return;
            Members m(root);
            velartc::RtcStats stats{};
            int32_t tx = 0, rx = 0, rx_audio = 0, tx_audio = 0, rx_video = 0, tx_video = 0;
            if (!m.Bits32("duration", &stats.duration) || !m.Bits32("txBytes", &stats.txBytes) ||
                !m.Bits32("rxBytes", &stats.rxBytes) || !m.Int("txKBitRate", &tx) ||
                !m.Int("rxKBitRate", &rx) || !m.Int("rxAudioKBitRate", &rx_audio) ||
                !m.Int("txAudioKBitRate", &tx_audio) || !m.Int("rxVideoKBitRate", &rx_video) ||
                !m.Int("txVideoKBitRate", &tx_video) ||
                !m.Number("cpuAppUsage", &stats.cpuAppUsage) ||
                !m.Number("cpuTotalUsage", &stats.cpuTotalUsage))
              return;
            stats.txKBitRate = static_cast<uint16_t>(tx);
            stats.rxKBitRate = static_cast<uint16_t>(rx);
            stats.rxAudioKBitRate = static_cast<uint16_t>(rx_audio);
            stats.txAudioKBitRate = static_cast<uint16_t>(tx_audio);
            stats.rxVideoKBitRate = static_cast<uint16_t>(rx_video);
            stats.txVideoKBitRate = static_cast<uint16_t>(tx_video);
            if (log != Log::kNone)
              util::SCString(Tag(name), "");
            self.WithBridge([&](VelaBridge* b) { (b->*event)(stats); });
          }};
}

// OnStreamAdd and OnStreamRemove: profiles for what the array holds, at most the count
// (a count is not an allocation size); an element that is not a whole profile keeps the
// defaults; the number of entries made is handed on, a count of 0 or less as received.
Row Stream(const std::string& name,
           Log /*log*/,
           void (Handler::*event)(const velartc::StreamInfo&)) {
  return {
      name, [name, event](VelaCallback& self, const std::string& data) {
        util::SCString(Tag(name), "");
        Json::Value root;
        if (!Parse(data, &root))
          return;
        Members m(root);
        std::string stream_id, user_id;
        bool is_screen = false, has_video = false, has_audio = false;
        int32_t count = 0;
        if (!m.Text("streamId", &stream_id) || !m.Text("userId", &user_id) ||
            !m.Bool("isScreen", &is_screen) || !m.Bool("hasVideo", &has_video) ||
            !m.Bool("hasAudio", &has_audio) || !m.Int("profileCount", &count))
          return;
        const Json::Value* list = m.Array("profiles");
        if (!list)
          return;
        util::SCString(Tag(name), user_id);
        std::vector<velartc::StreamProfile> profiles;
        const Json::ArrayIndex held = list->size();
        const Json::ArrayIndex room =
            count > 0 ? std::min<Json::ArrayIndex>(held, static_cast<Json::ArrayIndex>(count)) : 0;
        profiles.resize(room);
        for (Json::ArrayIndex i = 0; i < room; ++i) {
          const Json::Value& element = (*list)[i];
          if (!element.isObject())
            continue;
          Members p(element);
          uint32_t width = 0, height = 0, fps = 0, kbps = 0;
          int32_t scale = 0;
          if (p.Bits32("width", &width) && p.Bits32("height", &height) && p.Bits32("fps", &fps) &&
              p.Bits32("maxSendKbps", &kbps) && p.Int("scaleMode", &scale)) {
            profiles[i] = {width, height, fps, kbps, scale, profiles[i].orientation};
          }
        }
        velartc::StreamInfo info{};
        info.streamId = stream_id.c_str();
        info.userId = user_id.c_str();
        info.isScreen = is_screen;
        info.hasVideo = has_video;
        info.hasAudio = has_audio;
        info.profiles = profiles.empty() ? nullptr : profiles.data();
        info.profileCount = count > 0 ? static_cast<int32_t>(profiles.size()) : count;
        self.WithBridge([&](VelaBridge* b) { (b->*event)(info); });
      }};
}

// OnAudioVolumeIndication: only the valid speakers, at most "speakerNumber" of them.
void VolumeIndication(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  const Json::Value* speakers = m.Array("speakers");
  int64_t number = 0;
  int32_t total = 0;
  if (!speakers || !m.Count("speakerNumber", &number) || !m.Int("totalVolume", &total))
    return;
  std::vector<std::string> uids;
  std::vector<uint32_t> volumes;
  const size_t room = number > 0 ? static_cast<size_t>(number) : 0;
  for (const Json::Value& element : *speakers) {
    if (uids.size() >= room)
      break;
    if (!element.isObject())
      continue;
    Members s(element);
    std::string uid;
    uint32_t volume = 0;
    if (!s.Text("uid", &uid) || !s.Bits32("volume", &volume))
      continue;
    uids.push_back(uid);
    volumes.push_back(volume);
  }
  std::vector<velartc::SpeakerVolume> entries(uids.size());
  for (size_t i = 0; i < uids.size(); ++i)
    entries[i] = {uids[i].c_str(), volumes[i]};
  self.WithBridge([&](VelaBridge* b) {
    b->OnAudioVolumeIndication(entries.empty() ? nullptr : entries.data(),
                               static_cast<unsigned int>(entries.size()), total);
  });
}

void Error(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  int32_t err = 0;
  if (!Members(root).Int("err", &err))
    return;
  util::SCString(Tag("OnError"), std::to_string(err));
  self.WithBridge([&](VelaBridge* b) { b->OnError(err); });
}

void LocalAudioStats(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  velartc::LocalAudioStats stats{};
  if (!m.Number("audioLossRate", &stats.audioLossRate) ||
      !m.Int("sendKBitrate", &stats.sendKBitrate) || !m.Int("statsInterval", &stats.statsInterval))
    return;
  self.WithBridge([&](VelaBridge* b) { b->OnLocalAudioStats(stats); });
}

void RemoteAudioStats(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  velartc::RemoteAudioStats stats{};
  std::string uid;
  if (!m.Text("uid", &uid) || !m.Number("audioLossRate", &stats.audioLossRate) ||
      !m.Int("receivedKBitrate", &stats.receivedKBitrate) ||
      !m.Int("stallCount", &stats.stallCount) || !m.Int("stallDuration", &stats.stallDuration) ||
      !m.Bits32("e2eDelay", &stats.e2eDelay) || !m.Int("statsInterval", &stats.statsInterval))
    return;
  stats.uid = uid.c_str();
  self.WithBridge([&](VelaBridge* b) { b->OnRemoteAudioStats(stats); });
}

void LocalVideoStats(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  velartc::LocalVideoStats stats{};
  if (!m.Int("sentKBitrate", &stats.sentKBitrate) ||
      !m.Int("sentFrameRate", &stats.sentFrameRate) ||
      !m.Int("encoderOutputFrameRate", &stats.encoderOutputFrameRate) ||
      !m.Int("rendererOutputFrameRate", &stats.rendererOutputFrameRate) ||
      !m.Int("targetKBitrate", &stats.targetKBitrate) ||
      !m.Int("targetFrameRate", &stats.targetFrameRate) ||
      !m.Int("statsInterval", &stats.statsInterval))
    return;
  self.WithBridge([&](VelaBridge* b) { b->OnLocalVideoStats(stats); });
}

void RemoteVideoStats(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  velartc::RemoteVideoStats stats{};
  std::string uid;
  int64_t e2e = 0;
  if (!m.Text("uid", &uid) || !m.Int("width", &stats.width) || !m.Int("height", &stats.height) ||
      !m.Number("videoLossRate", &stats.videoLossRate) ||
      !m.Int("receivedKBitrate", &stats.receivedKBitrate) ||
      !m.Int("decoderOutputFrameRate", &stats.decoderOutputFrameRate) ||
      !m.Int("rendererOutputFrameRate", &stats.rendererOutputFrameRate) ||
      !m.Int("stallCount", &stats.stallCount) || !m.Int("stallDuration", &stats.stallDuration) ||
      !m.Int64("e2eDelay", &e2e) || !m.Bool("isScreen", &stats.isScreen) ||
      !m.Int("statsInterval", &stats.statsInterval))
    return;
  stats.uid = uid.c_str();
  stats.e2eDelay = static_cast<int32_t>(static_cast<uint32_t>(e2e));
  self.WithBridge([&](VelaBridge* b) { b->OnRemoteVideoStats(stats); });
}

void StreamSubscribed(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  int32_t state = 0;
  std::string stream_id;
  velartc::SubscribeOptions options;
  if (!m.Int("stateCode", &state) || !m.Text("stream_id", &stream_id) ||
      !m.Bool("subVideo", &options.subVideo) || !m.Bool("subAudio", &options.subAudio) ||
      !m.Int("videoIndex", &options.videoIndex))
    return;
  self.WithBridge([&](VelaBridge* b) { b->OnStreamSubscribed(state, stream_id.c_str(), options); });
}

void HandDetectResult(VelaCallback& self, const std::string& data) {
  Json::Value root;
  if (!Parse(data, &root))
    return;
  Members m(root);
  auto result = std::make_unique<velartc::HandBoxResult>();
  velartc::HandBox& first = result->hands[0];
  velartc::HandBox& second = result->hands[1];
  if (!m.Number("l", &first.left) || !m.Number("t", &first.top) || !m.Number("r", &first.right) ||
      !m.Number("b", &first.bottom) || !m.UInt("a", &first.a) || !m.UInt("s", &first.s) ||
      !m.Number("l1", &second.left) || !m.Number("t1", &second.top) ||
      !m.Number("r1", &second.right) || !m.Number("b1", &second.bottom) ||
      !m.UInt("a1", &second.a) || !m.UInt("s1", &second.s) ||
      !m.Int("handCount", &result->handCount))
    return;
  self.WithBridge([&](VelaBridge* b) { b->OnHandDetectResult(result.get()); });
}

// OnRemoteVideoStateChanged: logged at entry under its own tag, with a lower-case "on".
Row RemoteVideoState(const std::string& name, Log log, void (Handler::*event)(const char*, int)) {
  const VelaCallback::EventHandler row = Event(name, log, event, "uid", "state").second;
  return {name, [row](VelaCallback& self, const std::string& data) {
            util::SCString("VelaCallback::OnCallMethod_onRemoteVideoStateChanged ", data);
            row(self, data);
          }};
}

}  // namespace

// The rows come from liveclass/engine_events.def (liveclass/codegen/eventgen.py): plain
// rows through Event, the others through the hooks above.
void VelaCallback::InitHandlerMap() {
  handler_map_.clear();
  const Log none = Log::kNone, data = Log::kEntryData, empty = Log::kEntryEmpty;
  handler_map_ = {
#include "pagehost/rtc/vela_callback_event_rows.inc"
  };
  AddAnswerRows();
}
