// The engine's life (creation, threads, shutdown), its observers, and what its operations
// share: the call log, the event posts and the local flags published to the room. The
// operations are grouped in loopback_engine_*.cc, the threads in engine_*_thread*.cc.
#include "platform/velaengine/src/loopback_engine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/os/env_int.h"
#include "platform/velaengine/src/engine_call_args.h"
#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/failure_switch.h"

namespace vela {

// A variable that is unset or empty leaves its default in place.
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
    // Both numbers must parse: "640x360" yields 2 conversions, while "640" yields 1 and is
    // ignored. Width and height are therefore set together or both stay 0, which leaves the size
    // to the encoder configuration.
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

// The device state is built from settings_ rather than from the parameter, which has been moved
// from by then; this relies on settings_ being declared before devices_.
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

// The engine must already be owned by a shared_ptr, or shared_from_this throws. The queue is
// created before the threads because they may post at once. Each thread's lambda holds a reference
// to the engine, so dropping the outside references does not end a running engine; Shutdown has to
// be called.
void LoopbackEngine::Start() {
  events_ = std::make_unique<EventQueue>();
  auto self = shared_from_this();
  frameThread_ = std::thread([self] { self->FrameLoop(); });
  pollThread_ = std::thread([self] { self->PollLoop(); });
  audioThread_ = std::thread([self] { self->AudioLoop(); });
}

void LoopbackEngine::Shutdown() {
  // Only the first call does the work; a later one, such as the destructor's, returns at once.
  if (stopping_.exchange(true))
    return;
  if (events_)
    events_->Stop();
  {
    // stopping_ is set outside this mutex, so notifying under it keeps the wake-up from falling
    // between a waiter's check of its condition and its wait.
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
    // A thread cannot join itself. The detached one still holds its reference, so the engine
    // outlives its loop.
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
  // A nonzero forced result skips the body, so no state changes, yet the call is logged: a forced
  // -3 is both recorded and returned.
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
    // Checked again because Shutdown may begin between posting and delivery.
    if (!self->stopping_)
      call(self->handler_);
  });
}

int64_t LoopbackEngine::MsSince(int64_t startMs) const {
  return SteadyMs() - startMs;
}

// The caller holds mutex_. Each switch has its own bit, so muted and enabled can both be set; a
// new engine gives kAudioEnabled, kLocalAudioEnabled and kLocalVideoEnabled.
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
    // Callers must not hold mutex_, which is not recursive. It is released before roomMutex_ is
    // taken, so the two are never nested here.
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

velartc::IVelaEffect* LoopbackEngine::getVelaEffect() {
  // Logged directly because Call returns an int; a forced failure therefore does not apply here.
  // The engine owns the returned object.
  callLog_.Add("getVelaEffect", Args(), 0);
  return &effect_;
}

}  // namespace vela
