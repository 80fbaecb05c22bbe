// The real-time engine: one object per live class, created by CreateVelaRtcEngine and
// ended by DestroyVelaRtcEngine. Every operation answers an int, 0 or a value on success
// and a negative code on failure: -1 a wrong state (not configured, not joined), -2 an
// invalid argument, -3 already joined, -4 the room is full (eight members), -5 the room
// cannot be made (too little room in /dev/shm, or unusable), -6 a member with this uid is
// already in the channel. Operations of features this engine does not carry answer -1.
// Events, frames and audio reach the caller on the engine's own threads, never on the
// caller's; nothing arrives once DestroyVelaRtcEngine has returned.
#pragma once

#include <cstdint>

#include "velartc/vela_devices.h"
#include "velartc/vela_effect.h"
#include "velartc/vela_event_handler.h"
#include "velartc/vela_observers.h"
#include "velartc/vela_records.h"

namespace velartc {

class IVelaRtcEngine {
 public:
  // Channel set-up: token, channel name, user id, extra info, and two options kept as
  // given (the callers pass 0 and 1).
  virtual int configureEngine(const char* token,
                              const char* channel,
                              const char* uid,
                              const char* info,
                              int option1,
                              int option2) = 0;
  virtual int joinChannel(const char* info) = 0;
  virtual int leaveChannel() = 0;
  // The engine's version text, valid as long as the engine; *build gets the build number
  // when build is not null.
  virtual const char* GetVersion(int* build) = 0;

  virtual int enableVideo() = 0;
  virtual int disableVideo() = 0;
  virtual int enableAudio() = 0;
  virtual int disableAudio() = 0;
  virtual int startPreview() = 0;
  virtual int stopPreview() = 0;
  virtual int startEchoTestWithInterval(int interval) = 0;
  virtual int stopEchoTest() = 0;
  virtual int enableAudioVolumeIndication(int interval, int smooth) = 0;
  virtual int setChannelProfile(int profile) = 0;
  virtual int setClientRole(int role) = 0;
  virtual int renewToken(const char* token) = 0;
  virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
  virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config, bool apply) = 0;

  virtual int muteLocalAudioStream(bool mute) = 0;
  virtual int muteAllRemoteAudioStreams(bool mute) = 0;
  virtual int muteLocalVideoStream(bool mute) = 0;
  virtual int muteAllRemoteVideoStreams(bool mute) = 0;
  virtual int enableLocalAudio(bool enabled) = 0;
  virtual int enableLocalVideo(bool enabled) = 0;
  virtual int muteRemoteAudioStream(const char* uid, bool mute) = 0;
  virtual int muteRemoteVideoStream(const char* uid, bool mute) = 0;

  virtual int startAudioMixing(const char* filePath, bool loopback, bool replace, int cycle) = 0;
  virtual int stopAudioMixing() = 0;
  virtual int pauseAudioMixing() = 0;
  virtual int resumeAudioMixing() = 0;
  virtual int getAudioMixingDuration() = 0;
  virtual int getAudioMixingCurrentPosition() = 0;
  virtual int adjustAudioMixingVolume(int volume) = 0;
  virtual int adjustAudioMixingPlayoutVolume(int volume) = 0;
  virtual int adjustAudioMixingPublishVolume(int volume) = 0;
  virtual int setAudioMixingPosition(int positionMs) = 0;

  virtual int enableSendDualStream(bool enable) = 0;
  virtual int enableRecvDualStream(bool enable) = 0;
  virtual int setRemoteDefaultVideoStreamType(int streamType) = 0;
  virtual int setRemoteVideoStreamType(const char* uid, int streamType) = 0;
  virtual int setVideoLowStreamResolution(int width, int height, int frameRate, int bitrate) = 0;
  virtual int setupLocalPublishFallbackOption(int option) = 0;
  virtual int setupRemoteSubscribeFallbackOption(int option) = 0;
  // priority: 0, 100 or 200.
  virtual int setRemoteUserPriority(const char* uid, int priority) = 0;

  // The camera-effect sub-interface, or null when the engine has none.
  virtual IVelaEffect* getVelaEffect() = 0;

 protected:
  ~IVelaRtcEngine() {}
};

}  // namespace velartc

extern "C" {

// app, report device id, aid, app again; kept for the engine's log reports.
VELA_API void VelaSetLogReportContext(const char* app,
                                      const char* reportDeviceId,
                                      const char* aid,
                                      const char* appAgain);
// 0 product, 1 staging, 2 test. Engines created afterwards use it.
VELA_API int SetEnvironmentMode(int mode);
// Null on failure.
VELA_API velartc::IVelaRtcEngine* CreateVelaRtcEngine(const char* appId,
                                                      velartc::IVelaRtcEngineEventHandler* handler);
VELA_API void DestroyVelaRtcEngine(velartc::IVelaRtcEngine* engine);
// Replaces the observer registered before (null unregisters).
VELA_API int VelaRegisterVideoFrameObserver(velartc::IVelaRtcEngine* engine,
                                            velartc::IVideoFrameObserver* observer);
VELA_API int VelaRegisterAudioFrameObserver(velartc::IVelaRtcEngine* engine,
                                            velartc::IAudioFrameObserver* observer);
// A manager for one use (release it), or null.
VELA_API velartc::IAudioDeviceManager* VelaGetAudioDeviceManager(velartc::IVelaRtcEngine* engine);
VELA_API velartc::IVideoDeviceManager* VelaGetVideoDeviceManager(velartc::IVelaRtcEngine* engine);

}  // extern "C"
