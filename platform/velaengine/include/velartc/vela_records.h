// Records the real-time engine hands to its callers: video and audio frames, the encoder
// configuration, statistics, stream descriptions and the hand-detection result. They
// cross the library boundary, so every field has a fixed width and every size is checked.
// Texts and planes inside them belong to the engine and are valid during the call only.
#pragma once

#include <cstdint>

#if defined(VELA_ENGINE_IMPLEMENTATION)
#define VELA_API __attribute__((visibility("default")))
#else
#define VELA_API
#endif

namespace velartc {

static_assert(sizeof(void*) == 8, "the record sizes below are those of a 64-bit build");

// One I420 picture. Plane sizes: yStride x height, uStride x height / 2,
// vStride x height / 2 bytes (the product halved).
struct VideoFrame {
  int32_t type;  // 0 = I420
  int32_t width;
  int32_t height;
  int32_t yStride;
  int32_t uStride;
  int32_t vStride;
  uint8_t* yBuffer;
  uint8_t* uBuffer;
  uint8_t* vBuffer;
  int32_t rotation;
  int64_t renderTimeMs;  // milliseconds since the capturing engine was created
};
static_assert(sizeof(VideoFrame) == 64, "VideoFrame layout");

// Interleaved PCM16 audio, 10 ms per frame.
struct AudioFrame {
  int32_t type;     // 0 = PCM16
  int32_t samples;  // per channel
  int32_t bytesPerSample;
  int32_t channels;
  int32_t samplesPerSec;
  void* buffer;
  int64_t renderTimeMs;
  int32_t avsyncType;
};
static_assert(sizeof(AudioFrame) == 48, "AudioFrame layout");

struct VideoEncoderConfiguration {
  int32_t width = 640;
  int32_t height = 360;
  int32_t frameRate = 15;
  int32_t bitrate = 600;  // kbps
  int32_t minBitrate = 0;
  int32_t degradationPreference = 1;
};
static_assert(sizeof(VideoEncoderConfiguration) == 24, "VideoEncoderConfiguration layout");

struct SpeakerVolume {
  const char* uid;
  uint32_t volume;  // 0..255
};
static_assert(sizeof(SpeakerVolume) == 16, "SpeakerVolume layout");

struct RtcStats {
  uint32_t duration;  // seconds in the channel
  uint32_t txBytes;
  uint32_t rxBytes;
  uint16_t txKBitRate;
  uint16_t rxKBitRate;
  uint16_t rxAudioKBitRate;
  uint16_t txAudioKBitRate;
  uint16_t rxVideoKBitRate;
  uint16_t txVideoKBitRate;
  uint32_t userCount;
  double cpuAppUsage;
  double cpuTotalUsage;
  uint16_t lastmileDelay;
  float memoryAppUsageRatio;
  float memoryTotalUsageRatio;
};
static_assert(sizeof(RtcStats) == 64, "RtcStats layout");

struct LocalAudioStats {
  float audioLossRate;
  int32_t sendKBitrate;
  int32_t numChannels;
  int32_t statsInterval;
};
static_assert(sizeof(LocalAudioStats) == 16, "LocalAudioStats layout");

struct RemoteAudioStats {
  const char* uid;
  float audioLossRate;
  int32_t receivedKBitrate;
  int32_t stallCount;
  int32_t stallDuration;
  int32_t e2eDelay;
  int32_t quality;
  int32_t statsInterval;
};
static_assert(sizeof(RemoteAudioStats) == 40, "RemoteAudioStats layout");

struct LocalVideoStats {
  int32_t sentBitrate;
  int32_t sentFrameRateRaw;
  int32_t sentKBitrate;
  int32_t sentFrameRate;
  int32_t encoderOutputFrameRate;
  int32_t rendererOutputFrameRate;
  int32_t targetKBitrate;
  int32_t targetFrameRate;
  int32_t statsInterval;
  int32_t encodedFrameWidth;
  int32_t encodedFrameHeight;
  int32_t encodedFrameCount;
};
static_assert(sizeof(LocalVideoStats) == 48, "LocalVideoStats layout");

struct RemoteVideoStats {
  const char* uid;
  int32_t width;
  int32_t height;
  float videoLossRate;
  int32_t receivedKBitrate;
  int32_t decoderOutputFrameRate;
  int32_t rendererOutputFrameRate;
  int32_t stallCount;
  int32_t stallDuration;
  int32_t e2eDelay;
  bool isScreen;
  int32_t rxStreamType;
  int32_t statsInterval;
  int32_t frozenRate;
};
static_assert(sizeof(RemoteVideoStats) == 64, "RemoteVideoStats layout");

struct StreamProfile {
  uint32_t width = 640;
  uint32_t height = 360;
  uint32_t fps = 15;
  uint32_t maxSendKbps = 600;
  int32_t scaleMode = 0;
  int32_t orientation = 1;
};
static_assert(sizeof(StreamProfile) == 24, "StreamProfile layout");

struct StreamInfo {
  const char* streamId;
  const char* userId;
  bool isScreen;
  bool hasVideo;
  bool hasAudio;
  StreamProfile* profiles;
  int32_t profileCount;
};
static_assert(sizeof(StreamInfo) == 40, "StreamInfo layout");

struct StreamSubscription {
  bool subVideo = true;
  bool subAudio = true;
  int32_t videoIndex = 0;
};
using SubscribeOptions = StreamSubscription;
static_assert(sizeof(StreamSubscription) == 8, "StreamSubscription layout");

struct HandBox {
  float left;
  float top;
  float right;
  float bottom;
  uint32_t a;
  uint32_t s;
};
struct HandBoxResult {
  HandBox hands[2];
  int32_t handCount;
};
static_assert(sizeof(HandBox) == 24, "HandBox layout");
static_assert(sizeof(HandBoxResult) == 52, "HandBoxResult layout");

// SEI to send: the engine owns |data| (room for the maximum size); the observer fills it.
struct SEIdataToSend {
  uint8_t* data;
  int32_t length;
};
static_assert(sizeof(SEIdataToSend) == 16, "SEIdataToSend layout");

struct SEIdataReceived {
  const char* data;
  int32_t size;
  const char* uid;
  int32_t reserved;
  int64_t timestamp;
};
static_assert(sizeof(SEIdataReceived) == 40, "SEIdataReceived layout");

}  // namespace velartc
