// CVolumeCtrl: the volume control of one speaker (a sound-server sink) for DeviceInfo: the
// speaker's own volume, the client's streams' volume on it (the session volume: the streams
// of this process and, while the browser program named by "--mainprocessid" is this
// process's parent, of that browser and every process below it, which is where the
// engine plays the pages' sound), and a handler told of the speaker's volume changes made
// elsewhere (by the user in the system mixer, say).
//
// The empty device id is the server's default speaker at each call, so it follows a new
// default. While the sound server or the speaker is missing, reads fail and writes do
// nothing; both work again once it is back (a restarted server is connected to again).
// The change handler runs on the sound server connection's thread; it gets -1 when the
// speaker can no longer be read.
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

  bool GetEndpointVolume(int* volume);
  bool GetSessionVolume(int* volume);
  bool SetEndpointVolume(int volume);
  bool SetSessionVolume(int volume);
  // Registers (true) or unregisters (false) the change handler with the speaker; false when
  // it could not be registered (no server, no such speaker now).
  bool EnableNotify(bool enable);

 private:
  void OnNotify(int volume);

  ChangeHandler handler_;
  void* user_data_;
  std::string sink_;  // the sink's name, "" for the default
  std::unique_ptr<plat::AudioMixer> mixer_;
};

}  // namespace pagehost
