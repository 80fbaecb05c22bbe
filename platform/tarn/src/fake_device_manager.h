// The device manager behind createDeviceManager(): the fake camera, microphone and speaker,
// the registered callback and the manager's own notice thread.
//
// Every operation may be called from any thread, including tarn's own threads from inside
// a callback. No lock is held while a callback runs or while a device thread is joined.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/tarn/src/callback_gate.h"
#include "platform/tarn/src/device_catalog.h"
#include "platform/tarn/src/event_thread.h"
#include "platform/tarn/src/fake_camera.h"
#include "platform/tarn/src/fake_microphone.h"
#include "platform/tarn/src/fake_speaker.h"
#include "platform/tarn/src/test_switches.h"
#include "tarn/device_manager.h"

namespace tarn {

class FakeDeviceManager final : public IDeviceManager {
 public:
  FakeDeviceManager();

  bool Init() override;
  void Reserved1() override {}
  bool IsInitialized() override;
  void Uninit() override;
  void SetCallback(IDeviceManagerCallback* callback) override;
  bool StartRecording() override;
  bool StopRecording() override;
  bool StartPlayout() override;
  void StopPlayout() override;
  void Reserved9() override {}
  bool StartCapture(const char* id, int width, int height, int fps) override;
  bool StopCapture(const char* id) override;
  int GetRecordingDeviceCount() override;
  bool GetRecordingDevice(int index, char name[1024], char id[128]) override;
  void SetRecordingDevice(const char* id) override;
  int GetPlayoutDeviceCount() override;
  bool GetPlayoutDevice(int index, char name[1024], char id[128]) override;
  void SetPlayoutDevice(const char* id) override;
  int GetCaptureDeviceCount() override;
  bool GetCaptureDevice(int index, char name[1024], char id[128]) override;
  void PlayPcm(const void* bytes, int channels, int samples, int bytesPerSample, int rate) override;
  void PausePlayout() override;
  void ResumePlayout() override;

  // At process exit: detaches the callback and ends every thread.
  void Shutdown();

 private:
  void StopDevices();
  // Logs |what| and, with |error|, raises OnDeviceError after it, on the notice thread.
  void Notify(const std::string& what, bool error = false);
  // False (and an error notice) when |point| is forced to fail.
  bool Allowed(FailPoint point, const char* what);
  static int Count(DeviceKind kind);
  static bool Get(DeviceKind kind, int index, char name[1024], char id[128]);
  void Select(DeviceKind kind, const char* id, std::string& selected);

  CallbackGate gate_;
  EventThread events_;
  FakeCamera camera_;
  FakeMicrophone microphone_;
  FakeSpeaker speaker_;
  std::atomic<bool> initialized_{false};
  std::mutex mutex_;  // guards the selected ids
  std::string recording_id_;
  std::string playout_id_;
};

}  // namespace tarn
