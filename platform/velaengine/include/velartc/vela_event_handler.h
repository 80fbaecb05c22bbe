// Everything that happens in a live class reaches the caller through this interface, on
// the engine's own threads. Every event has an empty default body, so a caller overrides
// only what it handles. The order of the declarations is part of the interface.
#pragma once

#include <cstdint>

#include "velartc/vela_records.h"

namespace velartc {

// Callers and engine must agree on the position of each virtual method, so inserting, removing or
// moving an event makes code built against the old order call the wrong one. The numbers in the
// OnReserved names are positions counted from 1 at OnJoinChannelSuccess. An overriding method
// should be marked override: with a parameter type that differs it would be a new method, and the
// empty body here would run instead.
class IVelaRtcEngineEventHandler {
 public:
  // Public and virtual, so a handler may be deleted through this type, unlike the engine and
  // device interfaces, whose destructors are protected. It stands ahead of the events in the
  // virtual table, so it belongs to the fixed order too.
  virtual ~IVelaRtcEngineEventHandler() {}

  virtual void OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) {}
  // Has the same parameters as OnJoinChannelSuccess but is a separate event: a handler that must
  // act on both has to override both.
  virtual void OnRejoinChannelSuccess(const char* channel, const char* uid, int elapsed) {}
  virtual void OnWarning(int warn) {}
  virtual void OnError(int err) {}
  // delay and lost are 16 bits wide, so they cannot hold a value above 65535 or a negative one.
  virtual void OnAudioQuality(const char* uid, int quality, uint16_t delay, uint16_t lost) {}
  // speakers points to an array whose length comes only from speakerNumber. An injected event
  // gives a JSON list instead: two entries in "speakers" stand for the pointer and a speakerNumber
  // of 2. A uid in the list may be empty, as in the "volumes" seed.
  virtual void OnAudioVolumeIndication(const SpeakerVolume* speakers,
                                       unsigned int speakerNumber,
                                       int totalVolume) {}
  virtual void OnLeaveChannel(const RtcStats& stats) {}
  virtual void OnRtcStats(const RtcStats& stats) {}
  virtual void OnAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {}
  virtual void OnAudioMixingFinished() {}
  // Holds position 11, so the events after it keep their places.
  virtual void OnReserved11(int first, int second) {}
  virtual void OnRemoteAudioMixingBegin() {}
  virtual void OnRemoteAudioMixingEnd() {}
  virtual void OnAudioEffectFinished(int soundId) {}
  virtual void OnNetworkQuality(const char* uid, int txQuality, int rxQuality) {}
  virtual void OnLastmileQuality(int quality) {}
  virtual void OnUserJoined(const char* uid, int elapsed) {}
  // reason: 0 the user left, 1 the user dropped (its process is gone).
  virtual void OnUserOffline(const char* uid, int reason) {}
  // The flag's sense turns round between this event and the next two: true here means the audio is
  // off, while true in the enable events means it is on.
  virtual void OnUserMuteAudio(const char* uid, bool muted) {}
  virtual void OnUserEnableAudio(const char* uid, bool enabled) {}
  virtual void OnUserEnableLocalAudio(const char* uid, bool enabled) {}
  virtual void OnApiCallExecuted(int err, const char* api, const char* result) {}
  virtual void OnLocalAudioStats(const LocalAudioStats& stats) {}
  virtual void OnRemoteAudioStats(const RemoteAudioStats& stats) {}
  virtual void OnConnectionLost() {}
  virtual void OnConnectionInterrupted() {}
  virtual void OnConnectionBanned() {}
  virtual void OnRefreshRecordingServiceStatus(int status) {}
  // The size is given by length, so read data by that count and do not rely on a terminating zero.
  virtual void OnStreamMessage(const char* uid, int streamId, const char* data, int32_t length) {}
  virtual void OnStreamMessageError(const char* uid,
                                    int streamId,
                                    int code,
                                    int missed,
                                    int cached) {}
  virtual void OnMediaEngineLoadSuccess() {}
  virtual void OnMediaEngineStartCallSuccess() {}
  virtual void OnRequestToken() {}
  virtual void OnFirstLocalAudioFrame(int elapsed) {}
  virtual void OnFirstRemoteAudioFrame(const char* uid, int elapsed) {}
  virtual void OnActiveSpeaker(const char* uid) {}
  virtual void OnClientRoleChanged(int oldRole, int newRole) {}
  virtual void OnAudioDeviceVolumeChanged(int deviceType, int volume, bool muted) {}
  virtual void OnStreamPublished(const char* url, int error) {}
  virtual void OnStreamUnpublished(const char* url) {}
  virtual void OnTranscodingUpdated() {}
  virtual void OnPublishingRequestAnswered(const char* owner, int response, int error) {}
  virtual void OnPublishingRequestReceived(const char* uid) {}
  virtual void OnUnpublishingRequestReceived(const char* owner) {}
  virtual void OnStreamInjectedStatus(const char* url, const char* uid, int status) {}
  // The parameter names matter here although C++ callers ignore them: an injected event's JSON
  // uses them as keys, so this one takes "log_type" and "log_content", underscores included.
  virtual void OnLogReport(const char* log_type, const char* log_content) {}
  virtual void OnStreamRemove(const StreamInfo& stream) {}
  virtual void OnStreamAdd(const StreamInfo& stream) {}
  // Mixes loose arguments with a record. In injected JSON both lie side by side in one object:
  // "stateCode" and "stream_id" next to the subscription's "videoIndex" and "subVideo".
  virtual void OnStreamSubscribed(int stateCode,
                                  const char* stream_id,
                                  const StreamSubscription& subscription) {}
  virtual void OnStreamPublishSucceed(const char* stream_id) {}
  virtual void OnAudioRouteChanged(int routing) {}
  virtual void OnCustomMessage(const char* message) {}
  // state: 1 disconnected, 2 connecting, 3 connected, 4 reconnecting, 5 failed.
  virtual void OnConnectionStateChanged(int state, int reason) {}
  virtual void OnMessageReceived(const char* uid, const char* message) {}
  virtual void OnMessageSendResult(uint32_t msgid, int error) {}
  virtual void OnTranscodingError(const char* url, int error) {}
  virtual void OnProviderEvent(int event, const char* direction, const char* message) {}
  virtual void OnVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {}
  // state: 0 stopped, 1 capturing, 3 failed.
  virtual void OnLocalAudioStateChanged(int localAudioState, int error) {}
  virtual void OnLocalVideoStateChanged(int localVideoState, int error) {}
  virtual void OnFirstLocalVideoFrame(int width, int height, int elapsed) {}
  virtual void OnFirstLocalScreenFrame(int width, int height, int elapsed) {}
  virtual void OnFirstRemoteVideoDecoded(const char* uid, int width, int height, int elapsed) {}
  // Unlike the first-frame events around it, this one also carries a rotation.
  virtual void OnVideoSizeChanged(const char* uid, int width, int height, int rotation) {}
  virtual void OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) {}
  virtual void OnFirstRemoteScreenFrame(const char* uid, int width, int height, int elapsed) {}
  // As with audio, true means off here and on in the two enable events that follow.
  virtual void OnUserMuteVideo(const char* uid, bool muted) {}
  virtual void OnUserEnableVideo(const char* uid, bool enabled) {}
  virtual void OnUserEnableLocalVideo(const char* uid, bool enabled) {}
  virtual void OnLocalVideoStats(const LocalVideoStats& stats) {}
  virtual void OnRemoteVideoStats(const RemoteVideoStats& stats) {}
  virtual void OnCameraReady() {}
  virtual void OnCameraFocusAreaChanged(int x, int y, int width, int height) {}
  virtual void OnVideoStopped() {}
  virtual void OnRemoteAudioTransportStats(const char* uid, int delay, int lost, int rxKBitRate) {}
  virtual void OnRemoteVideoTransportStats(const char* uid, int delay, int lost, int rxKBitRate) {}
  virtual void OnRemoteVideoStateChanged(const char* uid, int state) {}
  virtual void OnRtcProviderSwitchStart() {}
  virtual void OnRtcProviderSwitchSuccess() {}
  virtual void OnRtcProviderSwitchError() {}
  virtual void OnRtcConfigureEngineFinished(int errorCode, const char* reason) {}
  // This and the next three hold positions 82 to 85, which puts OnHandDetectResult at 86. Their
  // parameter lists are part of the interface as well.
  virtual void OnReserved82() {}
  virtual void OnReserved83(int first, int second, int third) {}
  virtual void OnReserved84(int first, int second) {}
  virtual void OnReserved85(int first, int second, int third) {}
  // The result comes as a pointer to a record that can be changed, where the stats and stream
  // events pass a const reference. New events belong after this one, so that the positions above
  // stay as they are.
  virtual void OnHandDetectResult(HandBoxResult* result) {}
};

}  // namespace velartc
