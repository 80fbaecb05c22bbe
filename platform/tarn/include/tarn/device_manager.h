// The device manager of libtarn.so: microphones, speakers and cameras behind one object.
// The virtual operations keep a fixed order (callers rely on the positions); positions 1
// and 9 are reserved. Callbacks arrive on tarn's own threads; texts are UTF-8.
#pragma once

#include <cstdint>

namespace tarn {

class IDeviceManagerCallback {
 public:
  // Recorded audio: `samples` frames of `channels` x `bytesPerSample` bytes at `rate`.
  virtual void OnAudioData(const void* bytes,
                           int samples,
                           int rate,
                           int channels,
                           int bytesPerSample) = 0;
  // One I420 camera frame; `first` is always 0. `frameValue` counts the capture's frames.
  virtual void OnVideoFrame(int first,
                            const uint8_t* y,
                            const uint8_t* u,
                            const uint8_t* v,
                            int strideY,
                            int strideU,
                            int strideV,
                            int width,
                            int height,
                            int32_t frameValue) = 0;
  virtual void OnDeviceError() = 0;
  // The message buffer is valid only during the call.
  virtual void OnLog(const char* message) = 0;
  // Position of the sound being played, in milliseconds.
  virtual void OnPlayProgress(int32_t ms) = 0;

 protected:
  ~IDeviceManagerCallback() {}
};

class IDeviceManager {
 public:
  virtual bool Init() = 0;           // 0
  virtual void Reserved1() = 0;      // 1
  virtual bool IsInitialized() = 0;  // 2
  virtual void Uninit() = 0;         // 3
  // Null detaches the callback and waits for a callback in progress to return.
  virtual void SetCallback(IDeviceManagerCallback* callback) = 0;                 // 4
  virtual bool StartRecording() = 0;                                              // 5
  virtual bool StopRecording() = 0;                                               // 6
  virtual bool StartPlayout() = 0;                                                // 7
  virtual void StopPlayout() = 0;                                                 // 8
  virtual void Reserved9() = 0;                                                   // 9
  virtual bool StartCapture(const char* id, int width, int height, int fps) = 0;  // 10
  virtual bool StopCapture(const char* id) = 0;                                   // 11
  virtual int GetRecordingDeviceCount() = 0;                                      // 12
  // Fills name (1024 bytes) and id (128 bytes), zero-terminated; false for a bad index.
  virtual bool GetRecordingDevice(int index, char name[1024], char id[128]) = 0;  // 13
  virtual void SetRecordingDevice(const char* id) = 0;                            // 14
  virtual int GetPlayoutDeviceCount() = 0;                                        // 15
  virtual bool GetPlayoutDevice(int index, char name[1024], char id[128]) = 0;    // 16
  virtual void SetPlayoutDevice(const char* id) = 0;                              // 17
  virtual int GetCaptureDeviceCount() = 0;                                        // 18
  virtual bool GetCaptureDevice(int index, char name[1024], char id[128]) = 0;    // 19
  // Plays a copy of the samples (the caller may free `bytes` on return).
  virtual void PlayPcm(const void* bytes,
                       int channels,
                       int samples,
                       int bytesPerSample,
                       int rate) = 0;  // 20
  virtual void PausePlayout() = 0;     // 21
  virtual void ResumePlayout() = 0;    // 22

 protected:
  ~IDeviceManager() {}
};

}  // namespace tarn

// The one export. The object lives until the process ends; callers never delete it.
extern "C" tarn::IDeviceManager* createDeviceManager();
