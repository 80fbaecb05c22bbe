#include "pagehost/bridges/volume_ctrl.h"

#include "platform/os/audio.h"

namespace pagehost {

CVolumeCtrl::CVolumeCtrl(const std::string& device_id, ChangeHandler handler, void* user_data)
    : handler_(handler),
      user_data_(user_data),
      sink_(device_id),
      mixer_(std::make_unique<plat::AudioMixer>()) {}

CVolumeCtrl::~CVolumeCtrl() {
  EnableNotify(false);
}

namespace {

// Hands a read volume to the caller; false for an unreadable (-1) one.
bool Answer(int value, int* volume) {
  if (value < 0 || !volume)
    return false;
  *volume = value;
  return true;
}

}  // namespace

bool CVolumeCtrl::GetEndpointVolume(int* volume) {
  return Answer(mixer_->SinkVolume(sink_), volume);
}

bool CVolumeCtrl::GetSessionVolume(int* volume) {
  return Answer(mixer_->OwnStreamVolume(sink_), volume);
}

bool CVolumeCtrl::SetEndpointVolume(int volume) {
  return mixer_->SetSinkVolume(sink_, volume);
}

bool CVolumeCtrl::SetSessionVolume(int volume) {
  return mixer_->SetOwnStreamVolume(sink_, volume);
}

bool CVolumeCtrl::EnableNotify(bool enable) {
  if (!enable) {
    mixer_->StopWatching();
    return true;
  }
  return mixer_->WatchSinkVolume(sink_, [this](int volume) { OnNotify(volume); });
}

void CVolumeCtrl::OnNotify(int volume) {
  if (handler_)
    handler_(volume, user_data_);
}

}  // namespace pagehost
