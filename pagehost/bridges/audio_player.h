// AudioPlayer: a device-manager callback object whose five operations do nothing. The
// real-time engine wrappers' shared state embeds one, constructed and destroyed with it;
// nothing registers it with a device manager.
#pragma once

#include <cstdint>

#include "tarn/device_manager.h"

class AudioPlayer : public tarn::IDeviceManagerCallback {
 public:
  AudioPlayer();
  virtual ~AudioPlayer();

  void OnAudioData(const void* bytes,
                   int samples,
                   int rate,
                   int channels,
                   int bytesPerSample) override;
  void OnVideoFrame(int first,
                    const uint8_t* y,
                    const uint8_t* u,
                    const uint8_t* v,
                    int strideY,
                    int strideU,
                    int strideV,
                    int width,
                    int height,
                    int32_t frameValue) override;
  void OnDeviceError() override;
  void OnLog(const char* message) override;
  void OnPlayProgress(int32_t ms) override;

 private:
  int32_t value_;
};
