// Audio and video device managers. A manager comes from VelaGetAudioDeviceManager or
// VelaGetVideoDeviceManager and is released after use; what it sets is kept by the engine.
// Results: 0 success, -2 an unknown device id or a value out of range, other negatives
// failures.
#pragma once

namespace velartc {

class IDeviceCollection {
 public:
  virtual int getCount() = 0;
  // Fills name and id (512 bytes each, zero-terminated); -2 for an index out of range.
  virtual int getDevice(int index, char name[512], char id[512]) = 0;
  virtual void release() = 0;

 protected:
  ~IDeviceCollection() {}
};
using IAudioDeviceCollection = IDeviceCollection;
using IVideoDeviceCollection = IDeviceCollection;

class IAudioDeviceManager {
 public:
  virtual IAudioDeviceCollection* enumeratePlaybackDevices() = 0;
  virtual IAudioDeviceCollection* enumerateRecordingDevices() = 0;
  virtual int setPlaybackDevice(const char* id) = 0;
  virtual int setRecordingDevice(const char* id) = 0;
  // Volumes run from 0 to 255.
  virtual int setPlaybackDeviceVolume(int volume) = 0;
  virtual int getPlaybackDeviceVolume(int* volume) = 0;
  virtual int setRecordingDeviceVolume(int volume) = 0;
  virtual int getRecordingDeviceVolume(int* volume) = 0;
  virtual int startRecordingDeviceTest(int indicationInterval) = 0;
  virtual int stopRecordingDeviceTest() = 0;
  virtual int startPlaybackDeviceTest(const char* testAudioFilePath) = 0;
  virtual int stopPlaybackDeviceTest() = 0;
  virtual int startAudioDeviceLoopbackTest(int indicationInterval) = 0;
  virtual int stopAudioDeviceLoopbackTest() = 0;
  virtual void release() = 0;

 protected:
  ~IAudioDeviceManager() {}
};

class IVideoDeviceManager {
 public:
  virtual IVideoDeviceCollection* enumerateVideoDevices() = 0;
  virtual int setDevice(const char* id) = 0;
  virtual void release() = 0;

 protected:
  ~IVideoDeviceManager() {}
};

}  // namespace velartc
