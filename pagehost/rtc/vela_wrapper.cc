// The wrapper's life, the engine's creation and end, the join state, the listeners, the
// frame and audio observers and the effect-platform answers.
#include "pagehost/rtc/vela_wrapper.h"

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "liveclass/rtc/effect_client_home.h"

namespace {

// Builds the log name, so Tag("stopRtc") gives "VelaWrapper::stopRtc". Tag("") gives the bare
// prefix, which CreateEngine and JoinEngine are handed.
std::string Tag(const char* operation) {
  return std::string("VelaWrapper::") + operation;
}

}  // namespace

// No engine exists after construction. Until configureEngine leads to initVela, engine_ stays null
// and operations take their no-engine path.
VelaWrapper::VelaWrapper()
    : VelaWrapperBase(VelaOperationLog{"VelaWrapper::", false, "StartAudioDeviceLoopbackTest", 1}) {
  util::SCString(Tag("VelaWrapper"), "");
  // The own_ delegates point at this wrapper, while the bridge_ delegates are those
  // setEffectDelegates stores. The effect callbacks at the end of this file forward from the first
  // to the second.
  own_warp_delegate_ = this;
  own_panel_delegate_ = this;
  // The effect platform's answers are handled on the renderer thread, like every page call.
  SetEffectClientHome([](EffectClientTask task) { CefPostTask(TID_RENDERER, [task] { task(); }); });
}

// The stop has to happen here. During this destructor virtual calls still resolve to VelaWrapper,
// while in the base's destructor they would reach the base stopRtc, which drops the pointer
// without destroying the engine.
VelaWrapper::~VelaWrapper() {
  stopRtc(0);
}

int VelaWrapper::initVela() {
  return CreateEngine(Tag(""), util::GetReportDeviceId(), this);
}

// StopCall comes first because it needs a live engine to stop the preview and leave. It has also
// let go of mutex_ by the time it returns. Destroying the engine with that mutex held could hang,
// since an engine thread waiting in PassEvent could not finish and be joined.
void VelaWrapper::stopRtc(int /*render_id*/) {
  util::SCString(Tag("stopRtc"), "");
  if (!StopCall())
    return;
  // Joins the engine's threads: nothing arrives once it has returned.
  DestroyVelaRtcEngine(engine_);
  // A later stop, such as the destructor's after an explicit stopRtc, finds null here and returns
  // early instead of destroying the engine twice.
  engine_ = nullptr;
}

// Replaces all three listeners in one locked step, so passing null for one of them clears it. The
// wrapper keeps plain pointers, so a listener must stay alive until it is removed or replaced.
void VelaWrapper::setListener(velartc::IVideoFrameObserver* video,
                              velartc::IAudioFrameObserver* audio,
                              velartc::IVelaRtcEngineEventHandler* events) {
  util::SCString(Tag("setListener"), "");
  StoreListeners(video, audio, events);
}

// Taking the mutex waits for a frame or event being delivered under it, so the caller may delete
// its listeners once this returns. It must not be called from inside a listener callback, as
// std::mutex cannot be locked twice by one thread.
void VelaWrapper::removeListener(velartc::IVideoFrameObserver* video,
                                 velartc::IAudioFrameObserver* audio,
                                 velartc::IVelaRtcEngineEventHandler* events) {
  util::SCString(Tag("removeListener"), "");
  std::lock_guard<std::mutex> lock(mutex_);
  // Each pointer is compared before it is cleared. If A was replaced by B, a late removal of A
  // leaves B in place.
  if (video_listener_ == video)
    video_listener_ = nullptr;
  if (audio_listener_ == audio)
    audio_listener_ = nullptr;
  if (event_listener_ == events)
    event_listener_ = nullptr;
}

int VelaWrapper::initialize(std::string app_id) {
  // Logged before the move below, which leaves app_id with unspecified content.
  util::SCString(Tag("initialize"), app_id);
  app_id_ = std::move(app_id);
  return 0;
}

// Unlike stopRtc, this destroys the engine directly, without stopping the preview or leaving
// first. Without an engine it still resets the join state and answers 0.
int VelaWrapper::release() {
  if (engine_) {
    DestroyVelaRtcEngine(engine_);
    engine_ = nullptr;
  }
  // The call ended with the engine: a later join on a new engine must not be refused.
  SetJoinState(kJoinIdle);
  // engine_ is null by now, so StopCall turns back at once and the engine is not destroyed a
  // second time.
  stopRtc(0);
  return 0;
}

// The 0 does not tell whether an engine was made, because the lambda drops initVela's result. A
// caller notices a missing engine from the -1 of later operations.
int VelaWrapper::configureEngine(std::string token,
                                 std::string channel,
                                 std::string uid,
                                 int /*render_id*/) {
  // The log line carries the channel and uid and leaves the token out.
  util::SCString(Tag("configureEngine"), channel + " " + uid);
  ConfigureChannel(
      token, channel, uid, [this] { initVela(); }, this, this);
  return 0;
}

int VelaWrapper::joinChannel() {
  return JoinEngine(Tag(""));
}

int VelaWrapper::leaveChannel() {
  // Read once, so the logged value and the tested value agree even if an engine event changes the
  // state in between.
  const int32_t state = join_state_;
  util::SCString(Tag("leaveChannel"), std::to_string(state));
  // Leaving while still joining is allowed, so a join can be given up before its success event. In
  // any other state the engine is not called.
  if (state != kJoinJoining && state != kJoinJoined)
    return -1;
  return LeaveEngine();
}

bool VelaWrapper::OnVideoFrame(const char* uid, velartc::VideoFrame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Frames that arrive without a listener return before the tracking below, so they do not count
  // as first frames.
  if (!video_listener_)
    return false;
  // A null uid becomes an empty name for tracking and is skipped there. The listener still
  // receives the original pointer.
  const std::string user = uid ? uid : "";
  // Tracking logs the first two frames of one user. With frames from A, B, A, the first A is
  // remembered and logged, B matches neither branch, and the second A is logged and ends the
  // tracking.
  if (first_frame_tracking_ && !user.empty()) {
    if (first_frame_source_.empty()) {
      first_frame_source_ = user;
      util::SCString("VelaWrapper::OnVideoFrame sdk_extension1", user);
    } else if (first_frame_source_ == user) {
      first_frame_source_.clear();
      util::SCString("VelaWrapper::OnVideoFrame sdk_extension2", user);
      first_frame_tracking_ = false;
    }
  }
  return video_listener_->OnVideoFrame(uid, frame);
}

bool VelaWrapper::IsFrameWanted(const char* /*uid*/, int /*stream_type*/) {
  return false;
}

// The listener gets the engine's own frame by reference and may change it in place. It runs under
// the mutex, so a slow listener also delays video frames and events.
bool VelaWrapper::OnRecordAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_listener_ ? audio_listener_->OnRecordAudioFrame(frame) : false;
}

bool VelaWrapper::OnPlaybackAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_listener_ ? audio_listener_->OnPlaybackAudioFrame(frame) : false;
}

// The uid goes through unchecked, null included, so the listener has to cope with whatever the
// engine sends.
bool VelaWrapper::OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_listener_ ? audio_listener_->OnPlaybackAudioFrameBeforeMixing(uid, frame) : false;
}

bool VelaWrapper::OnMixedAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_listener_ ? audio_listener_->OnMixedAudioFrame(frame) : false;
}

int VelaWrapper::GetMaxSEIdataSize() {
  return sei_listener_ ? sei_listener_->GetMaxSEIdataSize() : -1;
}

bool VelaWrapper::OnReadySendSEIdata(velartc::SEIdataToSend* data) {
  return sei_listener_ ? sei_listener_->OnReadySendSEIdata(data) : false;
}

void VelaWrapper::OnSEIdataReceived(const velartc::SEIdataReceived* data) {
  if (sei_listener_)
    sei_listener_->OnSEIdataReceived(data);
}

// The callback_id is handed back unchanged, which lets the bridge match the answer to its request.
void VelaWrapper::uniformFetchEffectListCallback(const std::string& panel,
                                                 bool success,
                                                 const std::string& result,
                                                 int callback_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An answer that arrives after removeEffectDelegates is dropped, so a request still under way at
  // that time gets no reply.
  if (bridge_panel_delegate_)
    bridge_panel_delegate_->uniformFetchEffectListCallback(panel, success, result, callback_id);
}

void VelaWrapper::GetEffectListPathsCallback(const std::string& panel,
                                             const std::string& result,
                                             int callback_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bridge_panel_delegate_)
    bridge_panel_delegate_->GetEffectListPathsCallback(panel, result, callback_id);
}

void VelaWrapper::FetchResourceCallback(const std::string& panel,
                                        const std::string& effect_id,
                                        double progress,
                                        int status,
                                        int callback_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bridge_warp_delegate_)
    bridge_warp_delegate_->FetchResourceCallback(panel, effect_id, progress, status, callback_id);
}
