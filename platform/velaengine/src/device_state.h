// The engine's devices: the lists (built in, or read from the JSON file VELA_LB_DEVICES
// names: {"speakers": [{"name", "id"}...], "microphones": [...], "cameras": [...]}), the
// chosen device of each kind, the two volumes and the running device tests. The
// managers handed to callers are short-lived views on this state.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velartc/vela_devices.h"

namespace vela {

struct Device {
  std::string name;
  std::string id;
};

struct DeviceLists {
  std::vector<Device> speakers;
  std::vector<Device> microphones;
  std::vector<Device> cameras;
};

// Two speakers, two microphones, two cameras.
DeviceLists BuiltInDevices();
// Parses the JSON text; false (lists untouched) when it is not the expected shape.
bool ParseDevices(const std::string& json, DeviceLists* lists);

class DeviceState {
 public:
  explicit DeviceState(DeviceLists lists);

  enum Kind { kSpeaker, kMicrophone, kCamera };
  std::vector<Device> List(Kind kind);
  int Select(Kind kind, const char* id);  // 0, or -2 for an id not in the list
  std::string Selected(Kind kind);
  int SetVolume(bool playback, int volume);  // 0, or -2 outside 0..255
  int GetVolume(bool playback, int* volume);
  // Device tests: 0 when started or stopped, -1 when already in that state, -2 for a
  // playback test file that cannot be read.
  enum Test { kRecordingTest, kPlaybackTest, kLoopbackTest };
  int StartTest(Test test, const char* path);
  int StopTest(Test test);

 private:
  std::mutex mutex_;
  DeviceLists lists_;
  std::string selected_[3];
  int playbackVolume_ = 255;
  int recordingVolume_ = 255;
  bool testRunning_[3] = {false, false, false};
};

velartc::IAudioDeviceManager* NewAudioDeviceManager(std::shared_ptr<DeviceState> state);
velartc::IVideoDeviceManager* NewVideoDeviceManager(std::shared_ptr<DeviceState> state);

}  // namespace vela
