#include "platform/velaengine/src/loopback_engine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/os/env_int.h"
#include "base/os/queue_registry.h"
#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/failure_switch.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

// Connection states and reasons as the events carry them.
constexpr int kStateDisconnected = 1;
constexpr int kStateConnecting = 2;
constexpr int kStateConnected = 3;
constexpr int kStateFailed = 5;
constexpr int kReasonConnecting = 0;
constexpr int kReasonJoinSuccess = 1;
constexpr int kReasonJoinFailed = 2;
constexpr int kReasonLeave = 5;

std::string Text(const char* text) {
  return text ? std::string(text) : std::string();
}

Json::Value J(const char* text) {
  return LogText(text);
}

template <typename... T>
Json::Value Args(const T&... values) {
  return LogArgs(values...);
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
  s.fps = plat::EnvInt("VELA_LB_FPS", 0, 4096, 0);
  s.stridePad = plat::EnvInt("VELA_LB_STRIDE_PAD", 0, 4096, 0);
  s.monitorSeconds = plat::EnvInt("VELA_LB_MONITOR_S", 0, 4096, 10);
  if (s.monitorSeconds <= 0)
    s.monitorSeconds = 10;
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
  // In a room the poll thread waits for the room's next change, or for the frame thread to
  // end the delivery of a frame of a member that went.
  room_.WakeWaiters();
  {
    std::lock_guard<std::mutex> lock(deliveryMutex_);
    deliveryDone_.notify_all();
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
  {
    std::lock_guard<std::mutex> lock(roomMutex_);
    room_.Leave();
  }
  effect_.ReleaseFinder();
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
  if (mixing_)
    flags |= kAudioMixing;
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
  // A buffer of an earlier frame: of the same size, it is neither filled nor faulted in.
  copy.data = framePool_.Take();
  copy.data.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* out = copy.data.data();
  for (int row = 0; row < h; ++row, out += w)
    std::memcpy(out, frame->yBuffer + static_cast<size_t>(row) * frame->yStride, w);
  for (const auto& [plane, stride] : {std::make_pair(frame->uBuffer, frame->uStride),
                                      std::make_pair(frame->vBuffer, frame->vStride)}) {
    for (int row = 0; row < h / 2; ++row, out += w / 2)
      std::memcpy(out, plane + static_cast<size_t>(row) * stride, w / 2);
  }
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    pendingLocal_.push_back(std::move(copy));
  }
  // Told once the lock is free, so the frame thread does not wake into a held mutex.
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
      if (pendingLocal_.empty() && pendingRemote_.empty() && !frameBusy_ && events_->WaitIdle(0))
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
  return Call("configureEngine", Args(J(token), J(channel), J(uid), J(info), option1, option2),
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
    const int64_t joinMs = SteadyMs();
    stats_.Start(joinMs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      joined_ = true;
      joinMs_ = joinMs;
      joinGeneration_++;
    }
    const int elapsed = static_cast<int>(MsSince(startMs));
    // The once-per-join line of the monitor log.
    const std::string mirun = "join channel=" + channel + " uid=" + uid + " app=" + appId_ +
                              " env=" + std::to_string(envMode_) +
                              " elapsed=" + std::to_string(elapsed) + " engine=1.0.0-loopback";
    Post([channel, uid, elapsed, mirun](H* h) {
      h->OnJoinChannelSuccess(channel.c_str(), uid.c_str(), elapsed);
      h->OnConnectionStateChanged(kStateConnected, kReasonJoinSuccess);
      h->OnLogReport("Mirun", mirun.c_str());
    });
    WakeFrameThread();
    return 0;
  });
}

int LoopbackEngine::leaveChannel() {
  return Call("leaveChannel", Args(), [&] {
    StatsContext context;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!joined_)
        return -1;
      joined_ = false;
      context = StatsContextLocked();
    }
    const velartc::RtcStats stats =
        stats_.Whole(SteadyMs(), UidsOf(RemoteAudioMembers()), context).rtc;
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
  callLog_.Add("GetVersion", Args(build != nullptr), 0);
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
  return Call("enableVideo", Args(), [&] { return SetLocalFlag(&videoEnabled_, true); });
}

int LoopbackEngine::disableVideo() {
  return Call("disableVideo", Args(), [&] { return SetLocalFlag(&videoEnabled_, false); });
}

int LoopbackEngine::enableAudio() {
  return Call("enableAudio", Args(), [&] { return SetLocalFlag(&audioEnabled_, true); });
}

int LoopbackEngine::disableAudio() {
  return Call("disableAudio", Args(), [&] { return SetLocalFlag(&audioEnabled_, false); });
}

int LoopbackEngine::startPreview() {
  return Call("startPreview", Args(), [&] { return SetLocalFlag(&preview_, true); });
}

int LoopbackEngine::stopPreview() {
  return Call("stopPreview", Args(), [&] { return SetLocalFlag(&preview_, false); });
}

int LoopbackEngine::muteLocalAudioStream(bool mute) {
  return Call("muteLocalAudioStream", Args(mute), [&] { return SetLocalFlag(&audioMuted_, mute); });
}

int LoopbackEngine::muteLocalVideoStream(bool mute) {
  return Call("muteLocalVideoStream", Args(mute), [&] { return SetLocalFlag(&videoMuted_, mute); });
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
  return Call("enableAudioVolumeIndication", Args(interval, smooth), [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    volumeIndicationInterval_ = interval > 0 ? std::max(interval, 10) : 0;
    volumeIndicationSmooth_ = std::clamp(smooth, 0, 10);
    volumeGeneration_++;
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
  return Call("setVideoProfile", Args(profile, swapWidthAndHeight), [&] {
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
  for (int32_t v :
       {c.width, c.height, c.frameRate, c.bitrate, c.minBitrate, c.degradationPreference})
    config.append(v);
  return Call("setVideoEncoderConfiguration", Args(config, apply), [&] {
    if (!ValidFrameSize(c.width, c.height) || c.frameRate < 1 || c.frameRate > 60 || c.bitrate < 0)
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

int LoopbackEngine::startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) {
  return Call("startAudioMixing", Args(J(filePath), loopback, replace, cycle), [&] {
    const int rc = mixer_.Start(Text(filePath), loopback, replace, cycle);
    return rc == 0 ? SetLocalFlag(&mixing_, true) : rc;
  });
}

int LoopbackEngine::stopAudioMixing() {
  return Call("stopAudioMixing", Args(), [&] {
    const int rc = mixer_.Stop();
    if (rc != 0)
      return rc;
    Post([](H* h) { h->OnAudioMixingFinished(); });
    return SetLocalFlag(&mixing_, false);
  });
}

int LoopbackEngine::pauseAudioMixing() {
  return Call("pauseAudioMixing", Args(), [&] { return mixer_.Pause(); });
}

int LoopbackEngine::resumeAudioMixing() {
  return Call("resumeAudioMixing", Args(), [&] { return mixer_.Resume(); });
}

int LoopbackEngine::getAudioMixingDuration() {
  return Call("getAudioMixingDuration", Args(), [&] { return mixer_.DurationMs(); });
}

int LoopbackEngine::getAudioMixingCurrentPosition() {
  return Call("getAudioMixingCurrentPosition", Args(), [&] { return mixer_.PositionMs(); });
}

int LoopbackEngine::adjustAudioMixingVolume(int volume) {
  return Call("adjustAudioMixingVolume", Args(volume), [&] { return mixer_.SetVolume(volume); });
}

int LoopbackEngine::adjustAudioMixingPlayoutVolume(int volume) {
  return Call("adjustAudioMixingPlayoutVolume", Args(volume),
              [&] { return mixer_.SetPlayoutVolume(volume); });
}

int LoopbackEngine::adjustAudioMixingPublishVolume(int volume) {
  return Call("adjustAudioMixingPublishVolume", Args(volume),
              [&] { return mixer_.SetPublishVolume(volume); });
}

int LoopbackEngine::setAudioMixingPosition(int positionMs) {
  return Call("setAudioMixingPosition", Args(positionMs),
              [&] { return mixer_.SetPositionMs(positionMs); });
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
  return Call("setRemoteDefaultVideoStreamType", Args(streamType), [&] {
    if (streamType != 0 && streamType != 1)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remoteDefaultStreamType_ = streamType;
    return 0;
  });
}

int LoopbackEngine::setRemoteVideoStreamType(const char* uid, int streamType) {
  return Call("setRemoteVideoStreamType", Args(J(uid), streamType), [&] {
    if (!uid || !*uid || (streamType != 0 && streamType != 1))
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remoteStreamType_[uid] = streamType;
    return 0;
  });
}

int LoopbackEngine::setVideoLowStreamResolution(int width, int height, int frameRate, int bitrate) {
  return Call("setVideoLowStreamResolution", Args(width, height, frameRate, bitrate), [&] {
    if (!ValidFrameSize(width, height) || frameRate < 1 || frameRate > 60 || bitrate < 0)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    lowStream_ = velartc::VideoEncoderConfiguration{width, height, frameRate, bitrate, 0, 1};
    return 0;
  });
}

int LoopbackEngine::setupLocalPublishFallbackOption(int option) {
  return Call("setupLocalPublishFallbackOption", Args(option), [&] {
    if (option < 0 || option > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    publishFallback_ = option;
    return 0;
  });
}

int LoopbackEngine::setupRemoteSubscribeFallbackOption(int option) {
  return Call("setupRemoteSubscribeFallbackOption", Args(option), [&] {
    if (option < 0 || option > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    subscribeFallback_ = option;
    return 0;
  });
}

int LoopbackEngine::setRemoteUserPriority(const char* uid, int priority) {
  return Call("setRemoteUserPriority", Args(J(uid), priority), [&] {
    if (!uid || !*uid || (priority != 0 && priority != 100 && priority != 200))
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    remotePriority_[uid] = priority;
    return 0;
  });
}

velartc::IVelaEffect* LoopbackEngine::getVelaEffect() {
  callLog_.Add("getVelaEffect", Args(), 0);
  return &effect_;
}

}  // namespace vela
