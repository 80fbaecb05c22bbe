/*
 * Holds the call state shared by the engine wrappers: engine, listeners, user id and effect
 * delegates. Stopping a call runs from stopRtc through StopCall to StoreListeners; the listener,
 * uid and delegate fields touched here are guarded by mutex_, while engine_ is used without it.
 */
#include "liveclass/rtc/vela_wrapper_base.h"

#include <utility>

#include "ceflib/common/util/events.h"
#include "liveclass/rtc/effect_panel_registry.h"

VelaWrapperBase::VelaWrapperBase() = default;

VelaWrapperBase::VelaWrapperBase(VelaOperationLog log) : operation_log_(std::move(log)) {}

VelaWrapperBase::~VelaWrapperBase() {
  // The panels must not answer a wrapper that is gone.
  EffectPanelRegistry::Retire(effect_registry_);
}

void VelaWrapperBase::stopRtc(int /*render_id*/) {
  util::SCString("VelaWrapperBase::stopRtc", "");
  // Dropping the pointer makes a second stopRtc do nothing, because StopCall then finds no engine.
  if (StopCall())
    engine_ = nullptr;
}

bool VelaWrapperBase::StopCall() {
  if (!engine_)
    return false;
  engine_->stopPreview();
  leaveChannel();
  // StoreListeners takes mutex_ itself, so StopCall must not be entered with it held.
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

void VelaWrapperBase::removeListener(velartc::IVideoFrameObserver*,
                                     velartc::IAudioFrameObserver*,
                                     velartc::IVelaRtcEngineEventHandler*) {}

int VelaWrapperBase::configureEngine(std::string, std::string, std::string, int) {
  return 0;
}

std::string VelaWrapperBase::ConfiguredUid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uid_;
}

// Names are matched exactly; an empty, unknown or differently cased one, such as "kEnvStg", gives
// kEnvTest.
int32_t VelaWrapperBase::EnvironmentModeFromName(const std::string& name) {
  if (name == "kEnvProduct")
    return kEnvProduct;
  if (name == "kEnvSTG")
    return kEnvStaging;
  return kEnvTest;
}

void VelaWrapperBase::setEffectDelegates(EffectWarp::Delegate* warp, EffectPanel::Delegate* panel) {
  // Both delegates change under one lock, so a reader holding mutex_ sees a matching pair.
  std::lock_guard<std::mutex> lock(mutex_);
  bridge_warp_delegate_ = warp;
  bridge_panel_delegate_ = panel;
}
