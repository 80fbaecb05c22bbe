// The wrapper's device, volume, log and device-test operations: each fetches a device
// manager for one call and releases it; -1 without an engine or a manager.
#include <string>

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/device_manager_call.h"
#include "pagehost/rtc/vela_wrapper.h"

namespace {

// The unnamed namespace keeps this Tag local to the file, so it does not clash with the same
// helper in the wrapper's other sources.
std::string Tag(const char* operation) {
  return std::string("VelaWrapper::") + operation;
}

}  // namespace

// Without an engine the list is empty, which a caller cannot tell from a machine with no playback
// device.
VelaDeviceList VelaWrapper::getAudioPlaybackDevices() {
  if (!engine_)
    return {};
  // The manager is fetched anew for the call rather than kept, so no manager pointer outlives the
  // engine that gave it.
  return ReadManagerDevices(Tag("getAudioPlaybackDevices"), VelaGetAudioDeviceManager(engine_),
                            [](auto* m) { return m->enumeratePlaybackDevices(); });
}

VelaDeviceList VelaWrapper::getAudioRecordingDevices() {
  if (!engine_)
    return {};
  return ReadManagerDevices(Tag("getAudioRecordingDevices"), VelaGetAudioDeviceManager(engine_),
                            [](auto* m) { return m->enumerateRecordingDevices(); });
}

VelaDeviceList VelaWrapper::getVideoDevices() {
  if (!engine_)
    return {};
  return ReadManagerDevices(Tag("getVideoDevices"), VelaGetVideoDeviceManager(engine_),
                            [](auto* m) { return m->enumerateVideoDevices(); });
}

// device_id is a by-value parameter, so its c_str() is valid for the length of this call. The
// lambda may capture it by reference for the same reason.
int VelaWrapper::setAudioPlaybackDevice(std::string device_id) {
  util::SCString(Tag("setAudioPlaybackDevice"), device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setPlaybackDevice(device_id.c_str()); });
}

int VelaWrapper::setAudioRecordingDevice(std::string device_id) {
  util::SCString(Tag("setAudioRecordingDevice"), device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setRecordingDevice(device_id.c_str()); });
}

// Goes through the video manager. The two setters above use the audio manager, so a device id must
// come from the matching list.
int VelaWrapper::setVideoDevice(std::string device_id) {
  util::SCString(Tag("setVideoDevice"), device_id);
  return WithVideoManager(engine_, [&](auto* m) { return m->setDevice(device_id.c_str()); });
}

// The lambda drops the manager's own result and returns 0. If the read fails and leaves the volume
// unwritten, the starting -1 is what the caller gets.
int VelaWrapper::getAudioPlaybackVolume() {
  int volume = -1;
  const int result = WithAudioManager(engine_, [&volume](auto* m) {
    m->getPlaybackDeviceVolume(&volume);
    return 0;
  });
  return result < 0 ? -1 : volume;
}

// The start value is 0 here and -1 for playback. With an engine but no manager, this answers 0
// where getAudioPlaybackVolume answers -1.
int VelaWrapper::getAudioRecordingVolume() {
  int volume = 0;
  const int result = WithAudioManager(engine_, [&volume](auto* m) {
    m->getRecordingDeviceVolume(&volume);
    return 0;
  });
  // Without an engine -1; without a manager the value's start, 0.
  if (!engine_ && result < 0)
    return -1;
  return volume;
}

// The volume is passed on without a range check, so the manager decides what happens to a value
// out of range.
int VelaWrapper::setAudioPlaybackVolume(int volume) {
  util::SCString(Tag("setAudioPlaybackVolume"), std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setPlaybackDeviceVolume(volume); });
}

int VelaWrapper::setAudioRecordingVolume(int volume) {
  util::SCString(Tag("setAudioRecordingVolume"), std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setRecordingDeviceVolume(volume); });
}

// The path is ignored and nothing is set. The -1 tells the caller that the log file cannot be
// chosen here.
int VelaWrapper::setLogFile(std::string /*file_path*/) {
  return -1;
}

int VelaWrapper::setLogFileSize(int /*size*/) {
  return -1;
}

// Also changes nothing but answers 0, so success here does not mean that a filter is in effect.
int VelaWrapper::setLogFilter(int /*filter*/) {
  return 0;
}

// Not tied to the join state, unlike the loopback test below, so it may be asked for during a
// call.
int VelaWrapper::StartRecordingDeviceTest(int indication_interval) {
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startRecordingDeviceTest(indication_interval);
  });
}

int VelaWrapper::StopRecordingDeviceTest() {
  return WithAudioManager(engine_, [](auto* m) { return m->stopRecordingDeviceTest(); });
}

// The path pointer is handed on as it is, null included, and must stay valid until this returns.
int VelaWrapper::StartPlaybackDeviceTest(const char* test_audio_file_path) {
  return WithAudioManager(engine_, [test_audio_file_path](auto* m) {
    return m->startPlaybackDeviceTest(test_audio_file_path);
  });
}

int VelaWrapper::StopPlaybackDeviceTest() {
  return WithAudioManager(engine_, [](auto* m) { return m->stopPlaybackDeviceTest(); });
}

// Runs in the idle state alone. With kJoinJoining, for example, it returns -1 before any manager
// is fetched.
int VelaWrapper::StartAudioDeviceLoopbackTest(int indication_interval) {
  const int32_t state = join_state_;
  // Logged under its bare name, without the class prefix. The constructor gives the operation log
  // the same bare name, so change both together.
  util::SCString("StartAudioDeviceLoopbackTest", std::to_string(state));
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startAudioDeviceLoopbackTest(indication_interval);
  });
}

// Stopping has the same idle condition as starting. A test therefore has to be stopped before a
// join begins, as afterwards this returns -1 until the state is idle again.
int VelaWrapper::StopAudioDeviceLoopbackTest() {
  const int32_t state = join_state_;
  util::SCString(Tag("StopAudioDeviceLoopbackTest"), std::to_string(state));
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [](auto* m) { return m->stopAudioDeviceLoopbackTest(); });
}
