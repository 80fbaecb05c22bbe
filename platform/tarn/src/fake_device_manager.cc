/*
 * Joins the fake camera, microphone and speaker, the callback gate and the event thread into one
 * manager. A start request goes through only if Init has succeeded, no failure is forced and the
 * device asked for is a fake one; accepted starts are reported as log lines from the event thread.
 * The devices share gate_ with those notices, so SetCallback switches the callback for all of
 * them. mutex_ guards the two selected ids.
 */
#include "platform/tarn/src/fake_device_manager.h"

#include <cstdio>

namespace tarn {

FakeDeviceManager::FakeDeviceManager()
    : camera_(gate_),
      microphone_(gate_),
      speaker_(gate_),
      recording_id_(kFakeMicrophoneId),
      playout_id_(kFakeSpeakerId) {}

bool FakeDeviceManager::Init() {
  if (initialized_)
    return true;
  if (!Allowed(FailPoint::kInit, "init"))
    return false;
  initialized_ = true;
  Notify("init: fake devices ready");
  return true;
}

bool FakeDeviceManager::IsInitialized() {
  return initialized_;
}

void FakeDeviceManager::Uninit() {
  // Cleared before the devices stop, so a start that checks it from here on is refused. The
  // callback stays set, and events_ stops last, so notices already queued are still delivered to
  // it.
  initialized_ = false;
  StopDevices();
  events_.Stop();
}

void FakeDeviceManager::SetCallback(IDeviceManagerCallback* callback) {
  gate_.Set(callback);
}

bool FakeDeviceManager::StartRecording() {
  if (!initialized_ || !Allowed(FailPoint::kRecord, "recording"))
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An extra device from the catalog can be selected, but only the fake id starts. Notify merely
    // queues its text, so no callback runs while mutex_ is held.
    if (recording_id_ != kFakeMicrophoneId) {
      Notify("recording: device " + recording_id_ + " cannot record", true);
      return false;
    }
  }
  microphone_.Start();
  Notify("recording started");
  return true;
}

bool FakeDeviceManager::StopRecording() {
  return microphone_.Stop();
}

bool FakeDeviceManager::StartPlayout() {
  if (!initialized_ || !Allowed(FailPoint::kPlayout, "playout"))
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playout_id_ != kFakeSpeakerId) {
      Notify("playout: device " + playout_id_ + " cannot play", true);
      return false;
    }
  }
  speaker_.Start();
  Notify("playout started");
  return true;
}

void FakeDeviceManager::StopPlayout() {
  speaker_.Stop();
}

bool FakeDeviceManager::StartCapture(const char* id, int width, int height, int fps) {
  if (!initialized_ || !id)
    return false;
  // The format has to be checked here: FakeCamera::Start does no check of its own and divides by
  // fps. A refusal at this step logs a line without raising OnDeviceError.
  if (std::string(id) != kFakeCameraId || !FakeCamera::ValidFormat(width, height, fps)) {
    char text[256];
    // Cutting the id at 128 bytes keeps the line whole: with three numbers of up to 11 characters
    // it needs at most 193 bytes plus the terminator.
    std::snprintf(text, sizeof text, "capture: cannot open %.128s at %dx%d, %d fps", id, width,
                  height, fps);
    Notify(text);
    return false;
  }
  if (!Allowed(FailPoint::kCapture, "capture"))
    return false;
  camera_.Start(width, height, fps);
  char text[128];
  std::snprintf(text, sizeof text, "capture started: %dx%d, %d fps", width, height, fps);
  // This notice travels on the event thread and frames on the camera's, so the first frame may
  // arrive before it.
  Notify(text);
  return true;
}

bool FakeDeviceManager::StopCapture(const char* id) {
  if (!id || std::string(id) != kFakeCameraId)
    return false;
  return camera_.Stop();
}

int FakeDeviceManager::GetRecordingDeviceCount() {
  return Count(DeviceKind::kMicrophone);
}

bool FakeDeviceManager::GetRecordingDevice(int index, char name[1024], char id[128]) {
  return Get(DeviceKind::kMicrophone, index, name, id);
}

void FakeDeviceManager::SetRecordingDevice(const char* id) {
  Select(DeviceKind::kMicrophone, id, recording_id_);
}

int FakeDeviceManager::GetPlayoutDeviceCount() {
  return Count(DeviceKind::kSpeaker);
}

bool FakeDeviceManager::GetPlayoutDevice(int index, char name[1024], char id[128]) {
  return Get(DeviceKind::kSpeaker, index, name, id);
}

void FakeDeviceManager::SetPlayoutDevice(const char* id) {
  Select(DeviceKind::kSpeaker, id, playout_id_);
}

int FakeDeviceManager::GetCaptureDeviceCount() {
  return Count(DeviceKind::kCamera);
}

bool FakeDeviceManager::GetCaptureDevice(int index, char name[1024], char id[128]) {
  return Get(DeviceKind::kCamera, index, name, id);
}

void FakeDeviceManager::PlayPcm(const void* bytes,
                                int channels,
                                int samples,
                                int bytesPerSample,
                                int rate) {
  // PlayPcm returns nothing, so this log line is how a caller learns that the sound was refused.
  if (!speaker_.Play(bytes, channels, samples, bytesPerSample, rate))
    Notify("playout: sound refused (bad format, too long, or playout not started)");
}

void FakeDeviceManager::PausePlayout() {
  speaker_.Pause();
}

void FakeDeviceManager::ResumePlayout() {
  speaker_.Resume();
}

void FakeDeviceManager::Shutdown() {
  initialized_ = false;
  // Detached first, so devices still running and notices still queued find no callback and Invoke
  // does nothing for them.
  gate_.Set(nullptr);
  StopDevices();
  events_.Stop();
}

void FakeDeviceManager::StopDevices() {
  camera_.Stop();
  microphone_.Stop();
  speaker_.Stop();
}

void FakeDeviceManager::Notify(const std::string& what, bool error) {
  CallbackGate* gate = &gate_;
  // The task runs after Notify has returned, so it holds its own copy of the text.
  events_.Post([gate, what, error] {
    gate->Invoke([&](IDeviceManagerCallback& cb) { cb.OnLog(what.c_str()); });
    // The error follows its log line and enters the gate again, so a callback detached in between
    // does not get it.
    if (error)
      gate->Invoke([](IDeviceManagerCallback& cb) { cb.OnDeviceError(); });
  });
}

bool FakeDeviceManager::Allowed(FailPoint point, const char* what) {
  if (!ShouldFail(point))
    return true;
  Notify(std::string(what) + ": failure forced by TARN_FAIL", true);
  return false;
}

int FakeDeviceManager::Count(DeviceKind kind) {
  return static_cast<int>(ListDevices(kind).size());
}

bool FakeDeviceManager::Get(DeviceKind kind, int index, char name[1024], char id[128]) {
  auto devices = ListDevices(kind);
  // With just the fake device listed, index 0 fills the buffers, while index 1 returns false and
  // leaves them untouched.
  if (!name || !id || index < 0 || index >= static_cast<int>(devices.size()))
    return false;
  CopyEntry(devices[index], name, id);
  return true;
}

void FakeDeviceManager::Select(DeviceKind kind, const char* id, std::string& selected) {
  // An unknown or null id keeps the earlier selection. A new one leaves a running device alone, as
  // the id is read only when recording or playout is next started.
  if (!id || !IsListed(kind, id)) {
    Notify(std::string("select: unknown device ") + (id ? id : "(null)"));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  selected = id;
}

}  // namespace tarn
