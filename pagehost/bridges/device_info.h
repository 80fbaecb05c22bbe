// DeviceInfo: the renderer process's one place that reads and sets audio volumes for the
// page bridges: a speaker's system volume and the volume of this application's own sound
// on it, as integers 0..100 (-1: could not be read). The device id is the sound server's
// sink name; the empty id is the default speaker.
//
// The system volume is read from the speaker once and then kept up to date by the
// speaker's change notices; the empty id follows the server's default speaker. A speaker
// or sound server that went away reads -1 until it is back. Calls may come from any
// thread (each device bridge calls from its own loop); one lock covers each whole
// operation.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace pagehost {

class CVolumeCtrl;

class DeviceInfo {
 public:
  static std::shared_ptr<DeviceInfo> GetInstance();

  int GetSystemVolume(const std::string& device_id);
  int GetAppVolume(const std::string& device_id);
  void SetSystemVolume(const std::string& device_id, int volume);
  void SetAppVolume(const std::string& device_id, int volume);

  ~DeviceInfo();

 private:
  DeviceInfo();
  // Binds the volume control to |device_id| (the lock held).
  void Bind(const std::string& device_id);
  static void OnVolumeChanged(int volume, void* user_data);

  std::mutex mutex_;
  std::atomic<int> system_volume_{-1};  // also written by the change notices
  std::string device_id_;
  std::unique_ptr<CVolumeCtrl> control_;
  bool watching_ = false;  // control_'s change notices are registered
};

// The same operations on the process's instance.
int GetSystemVolume(const std::string& device_id);
int GetAppVolume(const std::string& device_id);
void SetSystemVolume(const std::string& device_id, int volume);
void SetAppVolume(const std::string& device_id, int volume);

}  // namespace pagehost
