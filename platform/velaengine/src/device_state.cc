/*
 * Keeps the device lists, the selection, the volumes and the test flags behind one mutex, and
 * hands out manager objects that forward to that state. Managers share ownership of the state, so
 * it lives as long as the last of them needs it. Enumerating copies a list into a collection that
 * depends on neither the manager nor the state. Managers and collections are heap objects that the
 * caller ends with release().
 */
#include "platform/velaengine/src/device_state.h"

#include <json/json.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace vela {
namespace {

// A missing key reads as null and fails the array test, while an empty array is accepted. Names
// may be empty, ids may not. On failure |out| can be partly filled, so the caller passes a scratch
// list.
bool ParseList(const Json::Value& root, const char* key, std::vector<Device>* out) {
  const Json::Value& list = root[key];
  if (!list.isArray())
    return false;
  out->clear();
  for (const Json::Value& item : list) {
    if (!item.isObject() || !item["name"].isString() || !item["id"].isString() ||
        item["id"].asString().empty())
      return false;
    out->push_back(Device{item["name"].asString(), item["id"].asString()});
  }
  return true;
}

// Cuts by bytes to leave room for the terminator: a 600-byte name keeps its first 511 bytes.
void CopyText(const std::string& text, char out[512]) {
  size_t n = std::min<size_t>(text.size(), 511);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A snapshot of one list, used for speakers, microphones and cameras alike. The private destructor
// leaves release() as the way to end it.
class Collection final : public velartc::IDeviceCollection {
 public:
  explicit Collection(std::vector<Device> devices) : devices_(std::move(devices)) {}
  int getCount() override { return static_cast<int>(devices_.size()); }
  int getDevice(int index, char name[512], char id[512]) override {
    // Checked before any copying, so a call that fails writes to neither buffer.
    if (index < 0 || index >= getCount() || !name || !id)
      return -2;
    CopyText(devices_[index].name, name);
    CopyText(devices_[index].id, id);
    return 0;
  }
  void release() override { delete this; }

 private:
  ~Collection() = default;
  std::vector<Device> devices_;
};

// Holds no device state of its own, so several managers made on one DeviceState see the same
// selection, volumes and tests.
class AudioManager final : public velartc::IAudioDeviceManager {
 public:
  explicit AudioManager(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}
  velartc::IAudioDeviceCollection* enumeratePlaybackDevices() override {
    return new Collection(state_->List(DeviceState::kSpeaker));
  }
  velartc::IAudioDeviceCollection* enumerateRecordingDevices() override {
    return new Collection(state_->List(DeviceState::kMicrophone));
  }
  int setPlaybackDevice(const char* id) override {
    return state_->Select(DeviceState::kSpeaker, id);
  }
  int setRecordingDevice(const char* id) override {
    return state_->Select(DeviceState::kMicrophone, id);
  }
  int setPlaybackDeviceVolume(int volume) override { return state_->SetVolume(true, volume); }
  int getPlaybackDeviceVolume(int* volume) override { return state_->GetVolume(true, volume); }
  int setRecordingDeviceVolume(int volume) override { return state_->SetVolume(false, volume); }
  int getRecordingDeviceVolume(int* volume) override { return state_->GetVolume(false, volume); }
  // The integer argument is ignored; the test is just marked as running.
  int startRecordingDeviceTest(int) override {
    return state_->StartTest(DeviceState::kRecordingTest, nullptr);
  }
  int stopRecordingDeviceTest() override { return state_->StopTest(DeviceState::kRecordingTest); }
  int startPlaybackDeviceTest(const char* path) override {
    return state_->StartTest(DeviceState::kPlaybackTest, path);
  }
  int stopPlaybackDeviceTest() override { return state_->StopTest(DeviceState::kPlaybackTest); }
  int startAudioDeviceLoopbackTest(int) override {
    return state_->StartTest(DeviceState::kLoopbackTest, nullptr);
  }
  int stopAudioDeviceLoopbackTest() override {
    return state_->StopTest(DeviceState::kLoopbackTest);
  }
  void release() override { delete this; }

 private:
  ~AudioManager() = default;
  std::shared_ptr<DeviceState> state_;
};

class VideoManager final : public velartc::IVideoDeviceManager {
 public:
  explicit VideoManager(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}
  velartc::IVideoDeviceCollection* enumerateVideoDevices() override {
    return new Collection(state_->List(DeviceState::kCamera));
  }
  int setDevice(const char* id) override { return state_->Select(DeviceState::kCamera, id); }
  void release() override { delete this; }

 private:
  ~VideoManager() = default;
  std::shared_ptr<DeviceState> state_;
};

}  // namespace

// Order matters: the DeviceState constructor selects the first entry of each list.
DeviceLists BuiltInDevices() {
  DeviceLists lists;
  lists.speakers = {{"Loopback Speakers", "loopback-spk-0"},
                    {"Loopback Headphones", "loopback-spk-1"}};
  lists.microphones = {{"Loopback Microphone", "loopback-mic-0"},
                       {"Loopback Headset Microphone", "loopback-mic-1"}};
  lists.cameras = {{"Loopback Camera", "loopback-cam-0"},
                   {"Loopback Document Camera", "loopback-cam-1"}};
  return lists;
}

bool ParseDevices(const std::string& json, DeviceLists* lists) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The root must be an object before ParseList looks up keys in it.
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject())
    return false;
  // Parsed into a local first, so a bad third list does not leave the caller with two new lists
  // and one old one.
  DeviceLists parsed;
  if (!ParseList(root, "speakers", &parsed.speakers) ||
      !ParseList(root, "microphones", &parsed.microphones) ||
      !ParseList(root, "cameras", &parsed.cameras))
    return false;
  *lists = std::move(parsed);
  return true;
}

// Selects the first device of each kind; with an empty list the selection stays an empty string.
// No lock is needed, as no other thread can know the object yet.
DeviceState::DeviceState(DeviceLists lists) : lists_(std::move(lists)) {
  if (!lists_.speakers.empty())
    selected_[kSpeaker] = lists_.speakers.front().id;
  if (!lists_.microphones.empty())
    selected_[kMicrophone] = lists_.microphones.front().id;
  if (!lists_.cameras.empty())
    selected_[kCamera] = lists_.cameras.front().id;
}

std::vector<Device> DeviceState::List(Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (kind) {
    case kSpeaker:
      return lists_.speakers;
    case kMicrophone:
      return lists_.microphones;
    case kCamera:
      return lists_.cameras;
  }
  // Reached only for a value that is none of the enumerators.
  return {};
}

// List takes the mutex itself and the mutex is not recursive, so the lock is taken only once a
// match is found in the copy. Holding it around the loop would deadlock. The match stays valid in
// between because the lists do not change after construction. An unknown id keeps the old
// selection.
int DeviceState::Select(Kind kind, const char* id) {
  if (!id)
    return -2;
  for (const Device& device : List(kind)) {
    if (device.id == id) {
      std::lock_guard<std::mutex> lock(mutex_);
      selected_[kind] = device.id;
      return 0;
    }
  }
  return -2;
}

std::string DeviceState::Selected(Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_[kind];
}

int DeviceState::SetVolume(bool playback, int volume) {
  if (volume < 0 || volume > 255)
    return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  (playback ? playbackVolume_ : recordingVolume_) = volume;
  return 0;
}

int DeviceState::GetVolume(bool playback, int* volume) {
  if (!volume)
    return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  *volume = playback ? playbackVolume_ : recordingVolume_;
  return 0;
}

// Only the playback test looks at |path|, and only to see that the file is readable; nothing is
// played. Each test has its own flag, so different tests can run at the same time.
int DeviceState::StartTest(Test test, const char* path) {
  if (test == kPlaybackTest && (!path || access(path, R_OK) != 0))
    return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  if (testRunning_[test])
    return -1;
  testRunning_[test] = true;
  return 0;
}

int DeviceState::StopTest(Test test) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!testRunning_[test])
    return -1;
  testRunning_[test] = false;
  return 0;
}

// Makes a new manager on each call; the caller owns it and ends it with release().
velartc::IAudioDeviceManager* NewAudioDeviceManager(std::shared_ptr<DeviceState> state) {
  return new AudioManager(std::move(state));
}

velartc::IVideoDeviceManager* NewVideoDeviceManager(std::shared_ptr<DeviceState> state) {
  return new VideoManager(std::move(state));
}

}  // namespace vela
