#include "pagehost/bridges/device_info.h"

#include <algorithm>

#include "pagehost/bridges/volume_ctrl.h"

namespace pagehost {

DeviceInfo::DeviceInfo() = default;

DeviceInfo::~DeviceInfo() = default;

std::shared_ptr<DeviceInfo> DeviceInfo::GetInstance() {
  // Kept for the life of the process (never destroyed, so no notice runs into a freed
  // object while the process exits).
  static std::shared_ptr<DeviceInfo>* instance = new std::shared_ptr<DeviceInfo>(new DeviceInfo());
  return *instance;
}

void DeviceInfo::Bind(const std::string& device_id) {
  if (control_ && device_id != device_id_) {
    control_.reset();  // unregisters its notices first
    watching_ = false;
    // The remembered volume was the other speaker's: read the new one afresh.
    system_volume_ = -1;
  }
  device_id_ = device_id;
  if (!control_)
    control_ = std::make_unique<CVolumeCtrl>(device_id_, &DeviceInfo::OnVolumeChanged, this);
  // Without a sound server or the speaker nothing is watched; tried again at each call, so
  // the volume is followed once they are there.
  if (!watching_)
    watching_ = control_->EnableNotify(true);
}

void DeviceInfo::OnVolumeChanged(int volume, void* user_data) {
  static_cast<DeviceInfo*>(user_data)->system_volume_ = volume;
}

int DeviceInfo::GetSystemVolume(const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bind(device_id);
  // Only a watched volume is kept up to date by the notices; -1 (unknown, or the speaker or
  // the server went away) is read afresh.
  if (!watching_ || system_volume_ == -1) {
    int volume = -1;
    const int read = control_->GetEndpointVolume(&volume) ? volume : -1;
    if (!watching_)
      return read;
    system_volume_ = read;
  }
  return system_volume_;
}

int DeviceInfo::GetAppVolume(const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bind(device_id);
  int volume = -1;
  return control_->GetSessionVolume(&volume) ? volume : -1;
}

void DeviceInfo::SetSystemVolume(const std::string& device_id, int volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bind(device_id);
  control_->SetEndpointVolume(std::clamp(volume, 0, 100));
}

void DeviceInfo::SetAppVolume(const std::string& device_id, int volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bind(device_id);
  control_->SetSessionVolume(std::clamp(volume, 0, 100));
}

int GetSystemVolume(const std::string& device_id) {
  return DeviceInfo::GetInstance()->GetSystemVolume(device_id);
}

int GetAppVolume(const std::string& device_id) {
  return DeviceInfo::GetInstance()->GetAppVolume(device_id);
}

void SetSystemVolume(const std::string& device_id, int volume) {
  DeviceInfo::GetInstance()->SetSystemVolume(device_id, volume);
}

void SetAppVolume(const std::string& device_id, int volume) {
  DeviceInfo::GetInstance()->SetAppVolume(device_id, volume);
}

}  // namespace pagehost
