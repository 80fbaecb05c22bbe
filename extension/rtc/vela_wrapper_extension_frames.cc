// The media observers. Every video frame goes to the parent as a frame packet, local
// frames under the configured uid after the AI extension's effect pass, with hand
// detection at most once per gesture-detection interval. Frames are passed on by pointer,
// never copied here. The audio frames go to the audio listener when one is set; SEI is
// neither sent nor kept.
#include <string>

#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "extension/rtc/vela_wrapper_extension.h"
#include "extension/startup/gesture_settings.h"

bool VelaWrapperExtension::OnVideoFrame(const char* uid_text, velartc::VideoFrame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string uid = uid_text ? uid_text : "";
  if (first_frame_tracking_ && !uid.empty()) {
    if (first_frame_source_.empty()) {
      first_frame_source_ = uid;
      util::SCString("VelaWrapperExtension::OnVideoFrame sdk_extension1", uid);
    } else if (uid != first_frame_source_) {
      first_frame_source_.clear();
      util::SCString("VelaWrapperExtension::OnVideoFrame sdk_extension2", uid);
      first_frame_tracking_ = false;
    }
  }
  if (uid.empty() || uid == uid_) {
    uid = uid_;
    if (frame_delegate_)
      frame_delegate_->ApplyEffect(frame);
    const uint64_t now = util::NowMs();
    const int64_t interval = extension::GetGestureDetectTime();
    if (now - last_gesture_detect_ms_ > static_cast<uint64_t>(interval) && frame_delegate_) {
      frame_delegate_->DetectHand(frame);
      last_gesture_detect_ms_ = now;
    }
  }
  if (manager_) {
    if (sdk::extension::IExtensionMediaStreamDelegate* delegate =
            manager_->GetMediaStreamDelegate())
      delegate->PushVideoFrame(uid.c_str(), *frame);
  }
  return true;
}

void VelaWrapperExtension::SetDelegate(Delegate* delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_delegate_ = delegate;
}

bool VelaWrapperExtension::IsFrameWanted(const char*, int) {
  return false;
}

bool VelaWrapperExtension::OnRecordAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (audio_listener_)
    audio_listener_->OnRecordAudioFrame(frame);
  return true;
}

bool VelaWrapperExtension::OnPlaybackAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (audio_listener_)
    audio_listener_->OnPlaybackAudioFrame(frame);
  return true;
}

bool VelaWrapperExtension::OnPlaybackAudioFrameBeforeMixing(const char* uid,
                                                            velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (audio_listener_)
    audio_listener_->OnPlaybackAudioFrameBeforeMixing(uid, frame);
  return true;
}

bool VelaWrapperExtension::OnMixedAudioFrame(velartc::AudioFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (audio_listener_)
    audio_listener_->OnMixedAudioFrame(frame);
  return true;
}

int VelaWrapperExtension::GetMaxSEIdataSize() {
  return -1;
}

bool VelaWrapperExtension::OnReadySendSEIdata(velartc::SEIdataToSend*) {
  return false;
}

void VelaWrapperExtension::OnSEIdataReceived(const velartc::SEIdataReceived*) {}
