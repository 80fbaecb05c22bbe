// CVolumeCtrl: the volume control of one speaker (a sound-server sink) for DeviceInfo: the
// speaker's own volume, this process's streams' volume on it, and a handler told of the
// speaker's volume changes made elsewhere (by the user in the system mixer, say).
//
// The empty device id binds the default speaker as it is at construction. A control whose
// sound server or speaker is missing is not usable: reads fail and writes do nothing.
// The change handler runs on the sound server connection's thread.
#pragma once

#include <memory>
#include <string>

namespace plat {
class AudioMixer;
}

namespace pagehost {

class CVolumeCtrl {
 public:
  using ChangeHandler = void (*)(int volume, void* user_data);

  CVolumeCtrl(const std::string& device_id, ChangeHandler handler, void* user_data);
  // Unregisters the handler first: it is not called once destruction has begun.
  ~CVolumeCtrl();
  CVolumeCtrl(const CVolumeCtrl&) = delete;
  CVolumeCtrl& operator=(const CVolumeCtrl&) = delete;

  bool IsUsable() const { return usable_; }
  bool GetEndpointVolume(int* volume);
  bool GetSessionVolume(int* volume);
  bool SetEndpointVolume(int volume);
  bool SetSessionVolume(int volume);
  // Registers (true) or unregisters (false) the change handler with the speaker.
  bool EnableNotify(bool enable);

 private:
  void OnNotify(int volume);

  bool usable_ = false;
  ChangeHandler handler_;
  void* user_data_;
  std::string sink_;  // the bound sink's name
  std::unique_ptr<plat::AudioMixer> mixer_;
};

}  // namespace pagehost
