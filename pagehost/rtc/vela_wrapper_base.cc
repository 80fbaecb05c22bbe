/*
 * Holds the engine-independent half of the wrapper: stopping a call, storing listeners and effect
 * delegates, and default answers for operations a subclass may override. A stop runs through
 * StopCall, which reaches the subclass through the virtual leaveChannel and reports whether there
 * was an engine to stop. The listener and delegate pointers are shared with the threads that
 * deliver events, so they are read and written under mutex_. That mutex is not recursive, so no
 * method here may be called with it held if it locks it itself.
 */
#include "pagehost/rtc/vela_wrapper_base.h"

#include <utility>

#include "ceflib/common/util/events.h"

VelaWrapperBase::VelaWrapperBase() = default;

VelaWrapperBase::VelaWrapperBase(VelaOperationLog log) : operation_log_(std::move(log)) {}

VelaWrapperBase::~VelaWrapperBase() = default;

// Forgets the engine without destroying it. A subclass that owns its engine has to override this
// and destroy it after StopCall.
void VelaWrapperBase::stopRtc(int /*render_id*/) {
  util::SCString("VelaWrapperBase::stopRtc", "");
  if (StopCall())
    engine_ = nullptr;
}

// Returns false without an engine, which makes a repeated stop harmless. Listeners are cleared
// last, so they can still hear events raised while the preview stops and the channel is left.
bool VelaWrapperBase::StopCall() {
  if (!engine_)
    return false;
  engine_->stopPreview();
  leaveChannel();
  StoreListeners(nullptr, nullptr, nullptr);
  return true;
}

void VelaWrapperBase::StoreListeners(velartc::IVideoFrameObserver* video,
                                     velartc::IAudioFrameObserver* audio,
                                     velartc::IVelaRtcEngineEventHandler* events) {
  std::lock_guard<std::mutex> lock(mutex_);
  video_listener_ = video;
  audio_listener_ = audio;
  event_listener_ = events;
}

// Does nothing, so with this default the stored listeners stay until StoreListeners replaces them.
void VelaWrapperBase::removeListener(velartc::IVideoFrameObserver*,
                                     velartc::IAudioFrameObserver*,
                                     velartc::IVelaRtcEngineEventHandler*) {}

int VelaWrapperBase::configureEngine(std::string, std::string, std::string, int) {
  return 0;
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later change of
// uid_.
std::string VelaWrapperBase::ConfiguredUid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uid_;
}

// The match is exact and case-sensitive. "kEnvSTG" gives kEnvStaging, while an empty or unknown
// name falls through to kEnvTest.
int32_t VelaWrapperBase::EnvironmentModeFromName(const std::string& name) {
  if (name == "kEnvProduct")
    return kEnvProduct;
  if (name == "kEnvSTG")
    return kEnvStaging;
  return kEnvTest;
}

void VelaWrapperBase::setEffectDelegates(EffectWarp::Delegate* warp, EffectPanel::Delegate* panel) {
  std::lock_guard<std::mutex> lock(mutex_);
  bridge_warp_delegate_ = warp;
  bridge_panel_delegate_ = panel;
}

// The two delegates are checked separately, so a page that has been replaced cannot clear its
// successor's delegates.
void VelaWrapperBase::removeEffectDelegates(EffectWarp::Delegate* warp,
                                            EffectPanel::Delegate* panel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bridge_warp_delegate_ == warp)
    bridge_warp_delegate_ = nullptr;
  if (bridge_panel_delegate_ == panel)
    bridge_panel_delegate_ = nullptr;
}

// These effect defaults ignore their arguments and call no delegate, so a caller that passes a
// callback id gets no answer from them.
void VelaWrapperBase::InitLookHub(const char*) {}

void VelaWrapperBase::uniformFetchEffectList(std::string, int) {}

void VelaWrapperBase::FetchEffectResource(std::string, std::string, int) {}

void VelaWrapperBase::FetchEffectResourceByEffectId(std::string, std::string, int) {}

void VelaWrapperBase::GetEffectListPaths(std::string, std::vector<std::string>, int) {}

void VelaWrapperBase::GetEffectListPathsByEffectId(std::string, std::vector<std::string>, int) {}
