// VelaWrapper: the live class's engine inside pagehost. It drives the loopback engine
// (libvelaengine.so) in the renderer process: each operation is one call of the engine,
// one of its device managers or its effect interface. It creates the engine on the first
// configureEngine and destroys it at stopRtc, release or its own end, keeps the join state
// (which also feeds the usage report's in-classroom flag), and passes every engine event,
// video and audio frame and effect-platform answer on to the listeners the page bridge set.
//
// Threads: operations come from the renderer thread; events and frames come on the
// engine's threads. Every pass to a listener or bridge delegate runs under the wrapper
// mutex, so nothing reaches a listener once stopRtc or removeListener has cleared it.
#pragma once

#include <string>

#include "liveclass/rtc/vela_wrapper_base.h"
#include "velartc/vela_engine.h"

class VelaWrapper : public velartc::IVideoFrameObserver,
                    public velartc::IAudioFrameObserver,
                    public velartc::IVelaRtcEngineEventHandler,
                    public velartc::ISEIdataObserver,
                    public EffectPanel::Delegate,
                    public EffectWarp::Delegate,
                    public VelaWrapperBase {
 public:
  VelaWrapper();
  ~VelaWrapper() override;

  // Creates the engine when there is none (log context, environment from the
  // configuration's "environment_mode", host names). 0, or -1 when the engine cannot be
  // made. Called by configureEngine.
  int initVela();

  // VelaWrapperBase: set-up and listeners.
  void stopRtc(int render_id) override;
  void setListener(velartc::IVideoFrameObserver* video,
                   velartc::IAudioFrameObserver* audio,
                   velartc::IVelaRtcEngineEventHandler* events) override;
  void removeListener(velartc::IVideoFrameObserver* video,
                      velartc::IAudioFrameObserver* audio,
                      velartc::IVelaRtcEngineEventHandler* events) override;
  int initialize(std::string app_id) override;
  int release() override;
  int configureEngine(std::string token,
                      std::string channel,
                      std::string uid,
                      int render_id) override;

  // The other engine operations are the base's (reported under "VelaWrapper::").
  int joinChannel() override;
  int leaveChannel() override;

  // velartc::IVideoFrameObserver: frames go to the video listener (first-frame tracking
  // after each join); the query answers false.
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override;
  bool IsFrameWanted(const char* uid, int stream_type) override;
  // velartc::IAudioFrameObserver: passed to the audio listener when one is set.
  bool OnRecordAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& frame) override;
  bool OnMixedAudioFrame(velartc::AudioFrame& frame) override;
  // velartc::ISEIdataObserver: no SEI listener is ever set here, so -1, false, dropped.
  int GetMaxSEIdataSize() override;
  bool OnReadySendSEIdata(velartc::SEIdataToSend* data) override;
  void OnSEIdataReceived(const velartc::SEIdataReceived* data) override;

  // EffectPanel::Delegate and EffectWarp::Delegate: passed to the bridge's delegates.
  void uniformFetchEffectListCallback(const std::string& panel,
                                      bool success,
                                      const std::string& result,
                                      int callback_id) override;
  void GetEffectListPathsCallback(const std::string& panel,
                                  const std::string& result,
                                  int callback_id) override;
  void FetchResourceCallback(const std::string& panel,
                             const std::string& effect_id,
                             double progress,
                             int status,
                             int callback_id) override;

  // velartc::IVelaRtcEngineEventHandler (vela_wrapper_events.cc): each event goes to the
  // event listener unchanged; OnWarning and the unnamed events stay empty.
  void OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) override;
  void OnRejoinChannelSuccess(const char* channel, const char* uid, int elapsed) override;
  void OnError(int err) override;
  void OnAudioQuality(const char* uid, int quality, uint16_t delay, uint16_t lost) override;
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int speaker_number,
                               int total_volume) override;
  void OnLeaveChannel(const velartc::RtcStats& stats) override;
  void OnRtcStats(const velartc::RtcStats& stats) override;
  void OnAudioDeviceStateChanged(const char* device_id, int device_type, int device_state) override;
  void OnAudioMixingFinished() override;
  void OnRemoteAudioMixingBegin() override;
  void OnRemoteAudioMixingEnd() override;
  void OnAudioEffectFinished(int sound_id) override;
  void OnNetworkQuality(const char* uid, int tx_quality, int rx_quality) override;
  void OnLastmileQuality(int quality) override;
  void OnUserJoined(const char* uid, int elapsed) override;
  void OnUserOffline(const char* uid, int reason) override;
  void OnUserMuteAudio(const char* uid, bool muted) override;
  void OnUserEnableAudio(const char* uid, bool enabled) override;
  void OnUserEnableLocalAudio(const char* uid, bool enabled) override;
  void OnApiCallExecuted(int err, const char* api, const char* result) override;
  void OnLocalAudioStats(const velartc::LocalAudioStats& stats) override;
  void OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) override;
  void OnConnectionLost() override;
  void OnConnectionInterrupted() override;
  void OnConnectionBanned() override;
  void OnRefreshRecordingServiceStatus(int status) override;
  void OnStreamMessage(const char* uid, int stream_id, const char* data, int32_t length) override;
  void OnStreamMessageError(const char* uid,
                            int stream_id,
                            int code,
                            int missed,
                            int cached) override;
  void OnMediaEngineLoadSuccess() override;
  void OnMediaEngineStartCallSuccess() override;
  void OnRequestToken() override;
  void OnFirstLocalAudioFrame(int elapsed) override;
  void OnFirstRemoteAudioFrame(const char* uid, int elapsed) override;
  void OnActiveSpeaker(const char* uid) override;
  void OnClientRoleChanged(int old_role, int new_role) override;
  void OnAudioDeviceVolumeChanged(int device_type, int volume, bool muted) override;
  void OnStreamPublished(const char* url, int error) override;
  void OnStreamUnpublished(const char* url) override;
  void OnTranscodingUpdated() override;
  void OnPublishingRequestAnswered(const char* owner, int response, int error) override;
  void OnPublishingRequestReceived(const char* uid) override;
  void OnUnpublishingRequestReceived(const char* owner) override;
  void OnStreamInjectedStatus(const char* url, const char* uid, int status) override;
  void OnLogReport(const char* log_type, const char* log_content) override;
  void OnStreamRemove(const velartc::StreamInfo& stream) override;
  void OnStreamAdd(const velartc::StreamInfo& stream) override;
  void OnStreamSubscribed(int state_code,
                          const char* stream_id,
                          const velartc::SubscribeOptions& options) override;
  void OnStreamPublishSucceed(const char* stream_id) override;
  void OnAudioRouteChanged(int routing) override;
  void OnCustomMessage(const char* message) override;
  void OnConnectionStateChanged(int state, int reason) override;
  void OnMessageReceived(const char* uid, const char* message) override;
  void OnMessageSendResult(uint32_t msgid, int error) override;
  void OnTranscodingError(const char* url, int error) override;
  void OnProviderEvent(int event, const char* direction, const char* message) override;
  void OnVideoDeviceStateChanged(const char* device_id, int device_type, int device_state) override;
  void OnLocalAudioStateChanged(int state, int error) override;
  void OnLocalVideoStateChanged(int state, int error) override;
  void OnFirstLocalVideoFrame(int width, int height, int elapsed) override;
  void OnFirstLocalScreenFrame(int width, int height, int elapsed) override;
  void OnFirstRemoteVideoDecoded(const char* uid, int width, int height, int elapsed) override;
  void OnVideoSizeChanged(const char* uid, int width, int height, int rotation) override;
  void OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) override;
  void OnFirstRemoteScreenFrame(const char* uid, int width, int height, int elapsed) override;
  void OnUserMuteVideo(const char* uid, bool muted) override;
  void OnUserEnableVideo(const char* uid, bool enabled) override;
  void OnUserEnableLocalVideo(const char* uid, bool enabled) override;
  void OnLocalVideoStats(const velartc::LocalVideoStats& stats) override;
  void OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) override;
  void OnCameraReady() override;
  void OnCameraFocusAreaChanged(int x, int y, int width, int height) override;
  void OnVideoStopped() override;
  void OnRemoteAudioTransportStats(const char* uid, int delay, int lost, int rx_kbitrate) override;
  void OnRemoteVideoTransportStats(const char* uid, int delay, int lost, int rx_kbitrate) override;
  void OnRemoteVideoStateChanged(const char* uid, int state) override;
  void OnRtcProviderSwitchStart() override;
  void OnRtcProviderSwitchSuccess() override;
  void OnRtcProviderSwitchError() override;
  void OnRtcConfigureEngineFinished(int error_code, const char* reason) override;
  void OnHandDetectResult(velartc::HandBoxResult* result) override;

 private:
  // Runs |call| on the event listener under the mutex, when one is set.
  template <typename Call>
  void PassEvent(Call call);
};
