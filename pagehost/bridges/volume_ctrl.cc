#include "pagehost/bridges/volume_ctrl.h"

#include <unistd.h>

#include <string>

#include "base/os/audio.h"
#include "base/os/process_list.h"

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

// The process the browser named as itself when it started this one ("--mainprocessid=");
// 0 when none is named.
pid_t NamedBrowser() {
  const std::string kSwitch = "--mainprocessid=";
  for (const std::string& argument : plat::OwnArguments()) {
    if (argument.compare(0, kSwitch.size(), kSwitch) != 0)
      continue;
    const pid_t pid = plat::PidFromText(argument.c_str() + kSwitch.size());
    if (pid > 1)
      return pid;
  }
  return 0;
}

// The client's processes whose sound is this application's: the browser program that
// started this pagehost and everything below it (the engine's audio and renderer processes,
// this pagehost). The named browser counts only while it is this process's parent, so a
// pagehost left behind by its browser (or started by anything else) takes no other
// program's streams; 0 then, for this process's own streams alone.
pid_t ClientTree() {
  static const pid_t named = NamedBrowser();
  return named != 0 && named == getppid() ? named : 0;
}

}  // namespace

bool CVolumeCtrl::GetEndpointVolume(int* volume) {
  return Answer(mixer_->SinkVolume(sink_), volume);
}

bool CVolumeCtrl::GetSessionVolume(int* volume) {
  return Answer(mixer_->OwnStreamVolume(sink_, ClientTree()), volume);
}

bool CVolumeCtrl::SetEndpointVolume(int volume) {
  return mixer_->SetSinkVolume(sink_, volume);
}

bool CVolumeCtrl::SetSessionVolume(int volume) {
  return mixer_->SetOwnStreamVolume(sink_, volume, ClientTree());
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
