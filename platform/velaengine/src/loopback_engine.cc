#include "platform/velaengine/src/loopback_engine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os/queue_registry.h"
#include "platform/velaengine/src/failure_switch.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

constexpr int kPollIntervalMs = 5;
constexpr int kLivenessEveryTicks = 10;  // pids are checked every 50 ms
constexpr int kAudioRate = 48000;
constexpr int kAudioSamples = kAudioRate / 100;

// Connection states and reasons as the events carry them.
constexpr int kStateDisconnected = 1;
constexpr int kStateConnecting = 2;
constexpr int kStateConnected = 3;
constexpr int kStateFailed = 5;
constexpr int kReasonConnecting = 0;
constexpr int kReasonJoinSuccess = 1;
constexpr int kReasonJoinFailed = 2;
constexpr int kReasonLeave = 5;

// Flags a member has before it changes anything; changes from these are reported.
constexpr uint32_t kNormalFlags = kAudioEnabled | kVideoEnabled | kLocalAudioEnabled |
                                  kLocalVideoEnabled;

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

Json::Value J(const char* text) {
  return text ? Json::Value(text) : Json::Value();
}

// The argument list of one call, as the call log keeps it.
template <typename... T>
Json::Value Args(const T&... values) {
  Json::Value list(Json::arrayValue);
  (list.append(Json::Value(values)), ...);
  return list;
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value)
    return fallback;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  return (*end == '\0' && n >= 0 && n <= 4096) ? static_cast<int>(n) : fallback;
}

bool ValidFrameSize(int width, int height) {
  return width >= 16 && height >= 16 && width <= kMaxFrameWidth && height <= kMaxFrameHeight &&
         width % 2 == 0 && height % 2 == 0;
}

int RoomResultCode(RoomSegment::Result result) {
  switch (result) {
    case RoomSegment::kOk:
      return 0;
    case RoomSegment::kFull:
      return -4;
    case RoomSegment::kUidTaken:
      return -6;
    default:
      return -5;
  }
}

}  // namespace

LoopbackSettings LoopbackSettings::FromEnvironment() {
  LoopbackSettings s;
  if (const char* ns = std::getenv("VELA_LB_NS"); ns && *ns)
    s.nameSpace = ns;
  if (const char* video = std::getenv("VELA_LB_VIDEO"); video && *video)
    s.video = video;
  s.fps = EnvInt("VELA_LB_FPS", 0);
  s.stridePad = EnvInt("VELA_LB_STRIDE_PAD", 0);
  if (const char* size = std::getenv("VELA_LB_SIZE"); size && *size) {
    int w = 0;
    int h = 0;
    if (std::sscanf(size, "%dx%d", &w, &h) == 2 && ValidFrameSize(w, h)) {
      s.width = w;
      s.height = h;
    }
  }
  s.devices = BuiltInDevices();
  if (const char* path = std::getenv("VELA_LB_DEVICES"); path && *path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ParseDevices(text.str(), &s.devices);  // a bad file keeps the built-in lists
  }
  return s;
}

LoopbackEngine::LoopbackEngine(const std::string& appId,
                               velartc::IVelaRtcEngineEventHandler* handler,
                               int envMode,
                               LoopbackSettings settings)
    : appId_(appId),
      handler_(handler),
      envMode_(envMode),
      settings_(std::move(settings)),
      createdMs_(SteadyMs()),
      devices_(std::make_shared<DeviceState>(settings_.devices)) {}

LoopbackEngine::~LoopbackEngine() {
  Shutdown();
}

void LoopbackEngine::Start() {
  events_ = std::make_unique<EventQueue>();
  auto self = shared_from_this();
  frameThread_ = std::thread([self] { self->FrameLoop(); });
  pollThread_ = std::thread([self] { self->PollLoop(); });
  audioThread_ = std::thread([self] { self->AudioLoop(); });
}

void LoopbackEngine::Shutdown() {
  if (stopping_.exchange(true))
    return;
  if (events_)
    events_->Stop();
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    frameWake_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(pollMutex_);
    pollWake_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(audioMutex_);
    audioWake_.notify_all();
  }
  for (std::thread* t : {&frameThread_, &pollThread_, &audioThread_}) {
    if (!t->joinable())
      continue;
    if (t->get_id() == std::this_thread::get_id())
      t->detach();
    else
      t->join();
  }
  std::lock_guard<std::mutex> lock(roomMutex_);
  room_.Leave();
}

void LoopbackEngine::SetVideoObserver(velartc::IVideoFrameObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(videoObserverMutex_);
  videoObserver_ = observer;
}

void LoopbackEngine::SetAudioObserver(velartc::IAudioFrameObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(audioObserverMutex_);
  audioObserver_ = observer;
}

int LoopbackEngine::Call(const char* op, Json::Value args, const std::function<int()>& body) {
  int result = ForcedFailure(op);
  if (result == 0)
    result = body();
  callLog_.Add(op, std::move(args), result);
  return result;
}

void LoopbackEngine::Post(EventCall call) {
  if (stopping_ || !handler_)
    return;
  auto self = shared_from_this();
  events_->Post([self, call = std::move(call)] {
    if (!self->stopping_)
      call(self->handler_);
  });
}

int64_t LoopbackEngine::MsSince(int64_t startMs) const {
  return SteadyMs() - startMs;
}

uint32_t LoopbackEngine::LocalFlagsLocked() const {
  uint32_t flags = 0;
  if (audioMuted_)
    flags |= kAudioMuted;
  if (videoMuted_)
    flags |= kVideoMuted;
  if (audioEnabled_)
    flags |= kAudioEnabled;
  if (videoEnabled_)
    flags |= kVideoEnabled;
  if (localAudioEnabled_)
    flags |= kLocalAudioEnabled;
  if (localVideoEnabled_)
    flags |= kLocalVideoEnabled;
  return flags;
}

void LoopbackEngine::PublishFlags() {
  uint32_t flags;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags = LocalFlagsLocked();
  }
  std::lock_guard<std::mutex> lock(roomMutex_);
  room_.SetFlags(flags);
}

void LoopbackEngine::WakeFrameThread() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  frameWake_.notify_all();
}

// ---- Hooks ----

int LoopbackEngine::Inject(const std::string& name, const std::string& json) {
  EventCall call;
  if (!BuildInjectedEvent(name, json, &call))
    return -2;
  Post(std::move(call));
  return 0;
}

int LoopbackEngine::PushLocalFrame(const velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0 || !ValidFrameSize(frame->width, frame->height) ||
      !frame->yBuffer || !frame->uBuffer || !frame->vBuffer || frame->yStride < frame->width ||
      frame->uStride < frame->width / 2 || frame->vStride < frame->width / 2)
    return -2;
  SlotFrame copy;
  copy.width = frame->width;
  copy.height = frame->height;
  copy.rotation = frame->rotation;
  copy.renderTimeMs = frame->renderTimeMs;
  const int w = frame->width;
  const int h = frame->height;
  copy.data.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* out = copy.data.data();
  for (int row = 0; row < h; ++row, out += w)
    std::memcpy(out, frame->yBuffer + static_cast<size_t>(row) * frame->yStride, w);
  for (const auto& [plane, stride] : {std::make_pair(frame->uBuffer, frame->uStride),
                                      std::make_pair(frame->vBuffer, frame->vStride)}) {
    for (int row = 0; row < h / 2; ++row, out += w / 2)
      std::memcpy(out, plane + static_cast<size_t>(row) * stride, w / 2);
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  pendingLocal_.push_back(std::move(copy));
  frameWake_.notify_all();
  return 0;
}

int LoopbackEngine::WaitIdle(int timeoutMs) {
  const int64_t deadline = SteadyMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - SteadyMs();
    if (left < 0 || !events_->WaitIdle(static_cast<int>(left)))
      return -1;
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      if (pendingLocal_.empty() && pendingRemote_.empty() && !frameBusy_ &&
          events_->WaitIdle(0))
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---- Channel ----

int LoopbackEngine::configureEngine(const char* token,
                                    const char* channel,
                                    const char* uid,
                                    const char* info,
                                    int option1,
                                    int option2) {
  return Call("configureEngine",
              Args(J(token), J(channel), J(uid), J(info), option1, option2),
              [&] {
                if (!channel || !*channel || std::strlen(channel) >= kChannelBytes || !uid ||
                    !*uid || std::strlen(uid) >= kUidBytes)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                if (joined_)
                  return -3;
                token_ = Text(token);
                channel_ = channel;
                uid_ = uid;
                configured_ = true;
                return 0;
              });
}

int LoopbackEngine::joinChannel(const char* info) {
  return Call("joinChannel", Args(J(info)), [&] {
    std::string channel;
    std::string uid;
    uint32_t flags;
    const int64_t startMs = SteadyMs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!configured_)
        return -1;
      if (joined_)
        return -3;
      channel = channel_;
      uid = uid_;
      flags = LocalFlagsLocked();
    }
    const std::string name = RoomName(settings_.nameSpace, envMode_, channel);
    if (name.empty())
      return -2;
    Post([](H* h) { h->OnConnectionStateChanged(kStateConnecting, kReasonConnecting); });
    RoomSegment::Result result;
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      result = room_.Join(name, channel, uid, flags);
    }
    const int code = RoomResultCode(result);
    if (code != 0) {
      Post([code](H* h) {
        h->OnError(-code);
        h->OnConnectionStateChanged(kStateFailed, kReasonJoinFailed);
      });
      return code;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      joined_ = true;
      joinMs_ = SteadyMs();
    }
    const int elapsed = static_cast<int>(MsSince(startMs));
    Post([channel, uid, elapsed](H* h) {
      h->OnJoinChannelSuccess(channel.c_str(), uid.c_str(), elapsed);
      h->OnConnectionStateChanged(kStateConnected, kReasonJoinSuccess);
    });
    WakeFrameThread();
    return 0;
  });
}

int LoopbackEngine::leaveChannel() {
  return Call("leaveChannel", Args(), [&] {
    velartc::RtcStats stats = {};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!joined_)
        return -1;
      joined_ = false;
      stats.duration = static_cast<uint32_t>(MsSince(joinMs_) / 1000);
    }
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      room_.Leave();
    }
    Post([stats](H* h) {
      h->OnLeaveChannel(stats);
      h->OnConnectionStateChanged(kStateDisconnected, kReasonLeave);
    });
    WakeFrameThread();
    return 0;
  });
}

const char* LoopbackEngine::GetVersion(int* build) {
  callLog_.Add("GetVersion", Args(build != nullptr),
               0);
  if (build)
    *build = 1;
  return "1.0.0-loopback";
}

// ---- Local media switches ----

int LoopbackEngine::SetLocalFlag(bool* flag, bool value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (*flag == value)
      return 0;
    *flag = value;
  }
  PublishFlags();
  WakeFrameThread();
  return 0;
}

int LoopbackEngine::enableVideo() {
  return Call("enableVideo", Args(),
              [&] { return SetLocalFlag(&videoEnabled_, true); });
}

int LoopbackEngine::disableVideo() {
  return Call("disableVideo", Args(),
              [&] { return SetLocalFlag(&videoEnabled_, false); });
}

int LoopbackEngine::enableAudio() {
  return Call("enableAudio", Args(),
              [&] { return SetLocalFlag(&audioEnabled_, true); });
}

int LoopbackEngine::disableAudio() {
  return Call("disableAudio", Args(),
              [&] { return SetLocalFlag(&audioEnabled_, false); });
}

int LoopbackEngine::startPreview() {
  return Call("startPreview", Args(),
              [&] { return SetLocalFlag(&preview_, true); });
}

int LoopbackEngine::stopPreview() {
  return Call("stopPreview", Args(),
              [&] { return SetLocalFlag(&preview_, false); });
}

int LoopbackEngine::muteLocalAudioStream(bool mute) {
  return Call("muteLocalAudioStream", Args(mute),
              [&] { return SetLocalFlag(&audioMuted_, mute); });
}

int LoopbackEngine::muteLocalVideoStream(bool mute) {
  return Call("muteLocalVideoStream", Args(mute),
              [&] { return SetLocalFlag(&videoMuted_, mute); });
}

int LoopbackEngine::enableLocalAudio(bool enabled) {
  return Call("enableLocalAudio", Args(enabled),
              [&] { return SetLocalFlag(&localAudioEnabled_, enabled); });
}

int LoopbackEngine::enableLocalVideo(bool enabled) {
  return Call("enableLocalVideo", Args(enabled),
              [&] { return SetLocalFlag(&localVideoEnabled_, enabled); });
}

int LoopbackEngine::muteAllRemoteAudioStreams(bool mute) {
  return Call("muteAllRemoteAudioStreams", Args(mute), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    allRemoteAudioMuted_ = mute;
    return 0;
  });
}

int LoopbackEngine::muteAllRemoteVideoStreams(bool mute) {
  return Call("muteAllRemoteVideoStreams", Args(mute), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    allRemoteVideoMuted_ = mute;
    return 0;
  });
}

namespace {

int SetMember(std::mutex& mutex, std::set<std::string>* set, const char* uid, bool in) {
  if (!uid || !*uid)
    return -2;
  std::lock_guard<std::mutex> lock(mutex);
  if (in)
    set->insert(uid);
  else
    set->erase(uid);
  return 0;
}

}  // namespace

int LoopbackEngine::muteRemoteAudioStream(const char* uid, bool mute) {
  return Call("muteRemoteAudioStream", Args(J(uid), mute),
              [&] { return SetMember(mutex_, &remoteAudioMuted_, uid, mute); });
}

int LoopbackEngine::muteRemoteVideoStream(const char* uid, bool mute) {
  return Call("muteRemoteVideoStream", Args(J(uid), mute),
              [&] { return SetMember(mutex_, &remoteVideoMuted_, uid, mute); });
}

// ---- Settings kept for the media paths ----

int LoopbackEngine::startEchoTestWithInterval(int interval) {
  return Call("startEchoTestWithInterval", Args(interval), [&] {
    if (interval < 2 || interval > 10)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (joined_ || echoTest_)
      return -1;
    echoTest_ = true;
    return 0;
  });
}

int LoopbackEngine::stopEchoTest() {
  return Call("stopEchoTest", Args(), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!echoTest_)
      return -1;
    echoTest_ = false;
    return 0;
  });
}

int LoopbackEngine::enableAudioVolumeIndication(int interval, int smooth) {
  return Call("enableAudioVolumeIndication",
              Args(interval, smooth), [&] {
                if (smooth < 0 || smooth > 10)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                volumeIndicationInterval_ = interval > 0 ? interval : 0;
                return 0;
              });
}

int LoopbackEngine::setChannelProfile(int profile) {
  return Call("setChannelProfile", Args(profile), [&] {
    if (profile < 0 || profile > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (joined_)
      return -1;
    channelProfile_ = profile;
    return 0;
  });
}

int LoopbackEngine::setClientRole(int role) {
  return Call("setClientRole", Args(role), [&] {
    if (role != 1 && role != 2)
      return -2;
    int old;
    bool joined;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = clientRole_;
      clientRole_ = role;
      joined = joined_;
    }
    if (joined && old != role)
      Post([old, role](H* h) { h->OnClientRoleChanged(old, role); });
    return 0;
  });
}

int LoopbackEngine::renewToken(const char* token) {
  return Call("renewToken", Args(J(token)), [&] {
    if (!token || !*token)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
    return 0;
  });
}

int LoopbackEngine::setVideoProfile(int profile, bool swapWidthAndHeight) {
  return Call("setVideoProfile",
              Args(profile, swapWidthAndHeight), [&] {
                if (profile < 0)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                videoProfile_ = profile;
                videoProfileSwap_ = swapWidthAndHeight;
                return 0;
              });
}

int LoopbackEngine::setVideoEncoderConfiguration(const velartc::VideoEncoderConfiguration& c,
                                                 bool apply) {
  Json::Value config(Json::arrayValue);
  for (int32_t v : {c.width, c.height, c.frameRate, c.bitrate, c.minBitrate,
                    c.degradationPreference})
    config.append(v);
  return Call("setVideoEncoderConfiguration",
              Args(config, apply), [&] {
                if (!ValidFrameSize(c.width, c.height) || c.frameRate < 1 || c.frameRate > 60 ||
                    c.bitrate < 0)
                  return -2;
                {
                  std::lock_guard<std::mutex> lock(mutex_);
                  encoder_ = c;
                  encoderGeneration_++;
                }
                WakeFrameThread();
                return 0;
              });
}

// Audio mixing plays files into the outgoing audio, which this engine does not carry yet:
// every mixing operation fails with -1 (after checking its arguments).
int LoopbackEngine::startAudioMixing(const char* filePath, bool loopback, bool replace,
                                     int cycle) {
  return Call("startAudioMixing",
              Args(J(filePath), loopback, replace, cycle),
              [&] { return (!filePath || access(filePath, R_OK) != 0) ? -2 : -1; });
}

int LoopbackEngine::stopAudioMixing() {
  return Call("stopAudioMixing", Args(), [] { return -1; });
}

int LoopbackEngine::pauseAudioMixing() {
  return Call("pauseAudioMixing", Args(), [] { return -1; });
}

int LoopbackEngine::resumeAudioMixing() {
  return Call("resumeAudioMixing", Args(), [] { return -1; });
}

int LoopbackEngine::getAudioMixingDuration() {
  return Call("getAudioMixingDuration", Args(), [] { return -1; });
}

int LoopbackEngine::getAudioMixingCurrentPosition() {
  return Call("getAudioMixingCurrentPosition", Args(), [] { return -1; });
}

int LoopbackEngine::adjustAudioMixingVolume(int volume) {
  return Call("adjustAudioMixingVolume", Args(volume),
              [] { return -1; });
}

int LoopbackEngine::adjustAudioMixingPlayoutVolume(int volume) {
  return Call("adjustAudioMixingPlayoutVolume", Args(volume),
              [] { return -1; });
}

int LoopbackEngine::adjustAudioMixingPublishVolume(int volume) {
  return Call("adjustAudioMixingPublishVolume", Args(volume),
              [] { return -1; });
}

int LoopbackEngine::setAudioMixingPosition(int positionMs) {
  return Call("setAudioMixingPosition", Args(positionMs),
              [] { return -1; });
}

int LoopbackEngine::enableSendDualStream(bool enable) {
  return Call("enableSendDualStream", Args(enable), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    sendDualStream_ = enable;
    return 0;
  });
}

int LoopbackEngine::enableRecvDualStream(bool enable) {
  return Call("enableRecvDualStream", Args(enable), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    recvDualStream_ = enable;
    return 0;
  });
}

int LoopbackEngine::setRemoteDefaultVideoStreamType(int streamType) {
  return Call("setRemoteDefaultVideoStreamType",
              Args(streamType), [&] {
                if (streamType != 0 && streamType != 1)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                remoteDefaultStreamType_ = streamType;
                return 0;
              });
}

int LoopbackEngine::setRemoteVideoStreamType(const char* uid, int streamType) {
  return Call("setRemoteVideoStreamType",
              Args(J(uid), streamType), [&] {
                if (!uid || !*uid || (streamType != 0 && streamType != 1))
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                remoteStreamType_[uid] = streamType;
                return 0;
              });
}

int LoopbackEngine::setVideoLowStreamResolution(int width, int height, int frameRate,
                                                int bitrate) {
  return Call("setVideoLowStreamResolution",
              Args(width, height, frameRate, bitrate),
              [&] {
                if (!ValidFrameSize(width, height) || frameRate < 1 || frameRate > 60 ||
                    bitrate < 0)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                lowStream_ = velartc::VideoEncoderConfiguration{width, height, frameRate,
                                                                bitrate, 0, 1};
                return 0;
              });
}

int LoopbackEngine::setupLocalPublishFallbackOption(int option) {
  return Call("setupLocalPublishFallbackOption", Args(option),
              [&] {
                if (option < 0 || option > 2)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                publishFallback_ = option;
                return 0;
              });
}

int LoopbackEngine::setupRemoteSubscribeFallbackOption(int option) {
  return Call("setupRemoteSubscribeFallbackOption",
              Args(option), [&] {
                if (option < 0 || option > 2)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                subscribeFallback_ = option;
                return 0;
              });
}

int LoopbackEngine::setRemoteUserPriority(const char* uid, int priority) {
  return Call("setRemoteUserPriority",
              Args(J(uid), priority), [&] {
                if (!uid || !*uid || (priority != 0 && priority != 100 && priority != 200))
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                remotePriority_[uid] = priority;
                return 0;
              });
}

velartc::IVelaEffect* LoopbackEngine::getVelaEffect() {
  callLog_.Add("getVelaEffect", Args(), 0);
  return nullptr;  // the effect interface arrives with the effects
}

// ---- Frame thread ----

void LoopbackEngine::UpdateCapture(bool* active, int64_t* nextCaptureMs) {
  bool want;
  uint64_t generation;
  velartc::VideoEncoderConfiguration config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    want = videoEnabled_ && localVideoEnabled_ && (preview_ || joined_);
    generation = encoderGeneration_;
    config = encoder_;
  }
  if (!want) {
    if (*active)
      Post([](H* h) { h->OnLocalVideoStateChanged(0, 0); });
    *active = false;
    captureFailed_ = false;
    return;
  }
  if ((*active || captureFailed_) && generation == captureGeneration_)
    return;
  captureGeneration_ = generation;
  const int width = settings_.width ? settings_.width : config.width;
  const int height = settings_.height ? settings_.height : config.height;
  std::string error;
  if (!source_.Open(settings_.video, width, height, &error)) {
    captureFailed_ = true;
    *active = false;
    Post([](H* h) { h->OnLocalVideoStateChanged(3, 1); });
    return;
  }
  captureFailed_ = false;
  int fps = settings_.fps ? settings_.fps : config.frameRate;
  capturePeriodMs_ = 1000.0 / (fps > 0 ? fps : 15);
  captureStartMs_ = SteadyMs();
  captureCount_ = 0;
  *nextCaptureMs = captureStartMs_;
  if (!*active) {
    *active = true;
    firstLocalFrameSent_ = false;
    Post([](H* h) { h->OnLocalVideoStateChanged(1, 0); });
  }
}

void LoopbackEngine::CaptureOne() {
  uint32_t sequence = ++captureSequence_;
  std::string uid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uid = uid_;
  }
  if (!source_.Next(sequence, UidHash(uid), WallMs(), &captureBuffer_))
    return;
  const int width = source_.width();
  const int height = source_.height();
  if (!firstLocalFrameSent_) {
    firstLocalFrameSent_ = true;
    const int elapsed = static_cast<int>(MsSince(captureStartMs_));
    Post([width, height, elapsed](H* h) { h->OnFirstLocalVideoFrame(width, height, elapsed); });
  }
  DeliverLocal(width, height, 0, MsSince(createdMs_), sequence, captureBuffer_.data());
}

void LoopbackEngine::DeliverLocal(int width, int height, int rotation, int64_t renderTimeMs,
                                  uint32_t sequence, const uint8_t* packed) {
  bool publish;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    publish = joined_ && videoEnabled_ && !videoMuted_;
  }
  if (publish) {
    std::lock_guard<std::mutex> lock(roomMutex_);
    room_.Publish(width, height, rotation, sequence, renderTimeMs, packed);
  }
  DeliverVideo(std::string(), width, height, rotation, renderTimeMs, packed);
}

void LoopbackEngine::DeliverVideo(const std::string& uid, int width, int height, int rotation,
                                  int64_t renderTimeMs, const uint8_t* packed) {
  if (stopping_)
    return;
  const int pad = settings_.stridePad;
  const size_t ySize = static_cast<size_t>(width) * height;
  velartc::VideoFrame frame = {};
  frame.type = 0;
  frame.width = width;
  frame.height = height;
  frame.yStride = width + pad;
  frame.uStride = width / 2 + pad;
  frame.vStride = width / 2 + pad;
  frame.rotation = rotation;
  frame.renderTimeMs = renderTimeMs;
  if (pad == 0) {
    uint8_t* base = const_cast<uint8_t*>(packed);
    frame.yBuffer = base;
    frame.uBuffer = base + ySize;
    frame.vBuffer = base + ySize + ySize / 4;
  } else {
    // Planes with padded rows, as a camera driver with aligned lines hands them out.
    const size_t yBytes = static_cast<size_t>(frame.yStride) * height;
    const size_t cBytes = static_cast<size_t>(frame.uStride) * height / 2;
    paddedBuffer_.assign(yBytes + 2 * cBytes, 0);
    frame.yBuffer = paddedBuffer_.data();
    frame.uBuffer = frame.yBuffer + yBytes;
    frame.vBuffer = frame.uBuffer + cBytes;
    for (int row = 0; row < height; ++row)
      std::memcpy(frame.yBuffer + static_cast<size_t>(row) * frame.yStride,
                  packed + static_cast<size_t>(row) * width, width);
    const uint8_t* u = packed + ySize;
    const uint8_t* v = u + ySize / 4;
    for (int row = 0; row < height / 2; ++row) {
      std::memcpy(frame.uBuffer + static_cast<size_t>(row) * frame.uStride,
                  u + static_cast<size_t>(row) * (width / 2), width / 2);
      std::memcpy(frame.vBuffer + static_cast<size_t>(row) * frame.vStride,
                  v + static_cast<size_t>(row) * (width / 2), width / 2);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(videoObserverMutex_);
  if (videoObserver_ && !stopping_)
    videoObserver_->OnVideoFrame(uid.c_str(), &frame);
}

void LoopbackEngine::FrameLoop() {
  bool active = false;
  int64_t nextCaptureMs = 0;
  while (!stopping_) {
    std::map<std::string, PendingFrame> remote;
    std::vector<SlotFrame> local;
    {
      std::unique_lock<std::mutex> lock(frameMutex_);
      frameBusy_ = false;
      auto ready = [&] {
        return stopping_ || !pendingRemote_.empty() || !pendingLocal_.empty();
      };
      if (active) {
        auto deadline = std::chrono::steady_clock::time_point(
            std::chrono::milliseconds(nextCaptureMs));
        frameWake_.wait_until(lock, deadline, ready);
      } else {
        frameWake_.wait_for(lock, std::chrono::milliseconds(20), ready);
      }
      if (stopping_)
        break;
      remote.swap(pendingRemote_);
      local.swap(pendingLocal_);
      frameBusy_ = true;
    }
    for (SlotFrame& f : local) {
      if (stopping_)
        break;
      DeliverLocal(f.width, f.height, f.rotation, f.renderTimeMs, ++captureSequence_,
                   f.data.data());
    }
    for (auto& [uid, pending] : remote) {
      if (stopping_)
        break;
      const SlotFrame& f = pending.frame;
      DeliverVideo(uid, f.width, f.height, f.rotation, f.renderTimeMs, f.data.data());
    }
    if (stopping_)
      break;
    UpdateCapture(&active, &nextCaptureMs);
    const int64_t now = SteadyMs();
    if (active && now >= nextCaptureMs) {
      CaptureOne();
      captureCount_++;
      nextCaptureMs = captureStartMs_ + static_cast<int64_t>(captureCount_ * capturePeriodMs_);
      if (nextCaptureMs < now) {
        // Fell behind (a slow observer): skip the lost ticks rather than burst.
        captureStartMs_ = now;
        captureCount_ = 0;
        nextCaptureMs = now + static_cast<int64_t>(capturePeriodMs_);
      }
    }
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  frameBusy_ = false;
}

// ---- Poll thread ----

void LoopbackEngine::PollLoop() {
  while (!stopping_) {
    {
      std::unique_lock<std::mutex> lock(pollMutex_);
      pollWake_.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                         [this] { return stopping_.load(); });
    }
    if (stopping_)
      break;
    PollRoom();
  }
}

void LoopbackEngine::ReportFlagChanges(const std::string& uid, uint32_t before, uint32_t after) {
  struct Bit {
    uint32_t flag;
    void (H::*event)(const char*, bool);
  };
  static const Bit kBits[] = {
      {kAudioMuted, &H::OnUserMuteAudio},
      {kVideoMuted, &H::OnUserMuteVideo},
      {kAudioEnabled, &H::OnUserEnableAudio},
      {kVideoEnabled, &H::OnUserEnableVideo},
      {kLocalAudioEnabled, &H::OnUserEnableLocalAudio},
      {kLocalVideoEnabled, &H::OnUserEnableLocalVideo},
  };
  for (const Bit& bit : kBits) {
    if ((before & bit.flag) == (after & bit.flag))
      continue;
    const bool on = (after & bit.flag) != 0;
    auto event = bit.event;
    Post([uid, on, event](H* h) { (h->*event)(uid.c_str(), on); });
  }
}

void LoopbackEngine::PollRoom() {
  bool joined;
  bool videoOn;
  bool allVideoMuted;
  std::set<std::string> videoMuted;
  int64_t joinMs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    joined = joined_;
    videoOn = videoEnabled_;
    allVideoMuted = allRemoteVideoMuted_;
    videoMuted = remoteVideoMuted_;
    joinMs = joinMs_;
  }
  std::vector<MemberSnapshot> members;
  int self = -1;
  {
    std::lock_guard<std::mutex> lock(roomMutex_);
    if (!joined || !room_.joined() || !room_.Snapshot(&members)) {
      known_.clear();
      reportedDead_.clear();
      return;
    }
    self = room_.index();
  }
  const bool checkLiveness = (++pollTick_ % kLivenessEveryTicks) == 0;
  std::map<uint64_t, const MemberSnapshot*> present;
  for (const MemberSnapshot& m : members) {
    if (m.index != self)
      present[m.incarnation] = &m;
  }
  // Gone: left (0) or dropped (1).
  bool changed = false;
  for (auto it = known_.begin(); it != known_.end();) {
    const KnownMember& k = it->second;
    const bool stillThere = present.count(it->first) != 0;
    const bool dead =
        (!stillThere || checkLiveness) && IsProcessGone(k.pid, k.pidStartTime);
    if (stillThere && !dead) {
      ++it;
      continue;
    }
    const std::string uid = k.uid;
    const int reason = dead ? 1 : 0;
    Post([uid, reason](H* h) { h->OnUserOffline(uid.c_str(), reason); });
    if (stillThere)
      reportedDead_.insert(it->first);
    it = known_.erase(it);
    changed = true;
  }
  if (changed) {
    // Keep the room's record naming a live member, so the start-up sweep never takes a
    // room that is still in use.
    std::lock_guard<std::mutex> lock(roomMutex_);
    if (room_.joined())
      plat::RecordQueueCreator(room_.name());
  }
  for (auto it = reportedDead_.begin(); it != reportedDead_.end();) {
    it = present.count(*it) ? std::next(it) : reportedDead_.erase(it);
  }
  // New members and flag changes.
  for (const auto& [incarnation, m] : present) {
    if (reportedDead_.count(incarnation))
      continue;
    auto it = known_.find(incarnation);
    if (it == known_.end()) {
      if (IsProcessGone(m->pid, m->pidStartTime)) {
        reportedDead_.insert(incarnation);  // died before we saw it: never report
        continue;
      }
      KnownMember k;
      k.uid = m->uid;
      k.index = m->index;
      k.pid = m->pid;
      k.pidStartTime = m->pidStartTime;
      k.flags = kNormalFlags;
      it = known_.emplace(incarnation, k).first;
      const std::string uid = m->uid;
      const int elapsed = static_cast<int>(MsSince(joinMs));
      Post([uid, elapsed](H* h) { h->OnUserJoined(uid.c_str(), elapsed); });
    }
    KnownMember& k = it->second;
    if (k.flags != m->flags) {
      ReportFlagChanges(k.uid, k.flags, m->flags);
      k.flags = m->flags;
    }
  }
  // New frames of the members whose video this engine takes.
  if (!videoOn || allVideoMuted)
    return;
  for (auto& [incarnation, k] : known_) {
    if (videoMuted.count(k.uid))
      continue;
    PendingFrame pending;
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      if (!room_.ReadNewer(k.index, &k.frameCount, &pending.frame))
        continue;
    }
    const SlotFrame& f = pending.frame;
    const int elapsed = static_cast<int>(MsSince(joinMs));
    const std::string uid = k.uid;
    const int width = f.width;
    const int height = f.height;
    const int rotation = f.rotation;
    if (!k.firstFrameSeen) {
      k.firstFrameSeen = true;
      Post([uid, width, height, elapsed](H* h) {
        h->OnFirstRemoteVideoDecoded(uid.c_str(), width, height, elapsed);
        h->OnFirstRemoteVideoFrame(uid.c_str(), width, height, elapsed);
      });
    }
    if (k.width != width || k.height != height) {
      k.width = width;
      k.height = height;
      Post([uid, width, height, rotation](H* h) {
        h->OnVideoSizeChanged(uid.c_str(), width, height, rotation);
      });
    }
    pending.uid = uid;
    std::lock_guard<std::mutex> lock(frameMutex_);
    pendingRemote_[uid] = std::move(pending);
    frameWake_.notify_all();
  }
}

// ---- Audio thread ----

void LoopbackEngine::AudioLoop() {
  std::vector<int16_t> samples(kAudioSamples);
  uint64_t produced = 0;
  bool firstSent = false;
  double frequency = 0;
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    next += std::chrono::milliseconds(10);
    {
      std::unique_lock<std::mutex> lock(audioMutex_);
      audioWake_.wait_until(lock, next, [this] { return stopping_.load(); });
    }
    if (stopping_)
      break;
    bool capturing;
    int64_t joinMs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      capturing = joined_ && audioEnabled_ && localAudioEnabled_;
      joinMs = joinMs_;
      frequency = 300.0 + UidHash(uid_) % 500;
    }
    if (!capturing) {
      firstSent = false;
      continue;
    }
    if (!firstSent) {
      firstSent = true;
      const int elapsed = static_cast<int>(MsSince(joinMs));
      Post([elapsed](H* h) { h->OnFirstLocalAudioFrame(elapsed); });
    }
    // The local microphone: a quiet sine whose pitch tells the users apart.
    for (int i = 0; i < kAudioSamples; ++i, ++produced)
      samples[i] = static_cast<int16_t>(
          3000 * std::sin(2 * M_PI * frequency * static_cast<double>(produced) / kAudioRate));
    velartc::AudioFrame frame = {};
    frame.type = 0;
    frame.samples = kAudioSamples;
    frame.bytesPerSample = 2;
    frame.channels = 1;
    frame.samplesPerSec = kAudioRate;
    frame.buffer = samples.data();
    frame.renderTimeMs = MsSince(createdMs_);
    std::lock_guard<std::recursive_mutex> lock(audioObserverMutex_);
    if (audioObserver_ && !stopping_)
      audioObserver_->OnRecordAudioFrame(frame);
  }
}

}  // namespace vela
