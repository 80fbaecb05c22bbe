// VelaWrapperExtension: the extension program's built-in extension "vela", the
// out-of-process end of a page's live class. A renderer's forwarding wrapper sends each
// engine operation as a method call; the method table (vela_wrapper_extension_methods.cc)
// finds its handler, which calls one of this object's VelaWrapperBase operations on the
// loopback engine. The object is also the engine's event handler (each event goes back as
// an extension event) and its frame observer (each frame goes back as a frame packet, local
// frames through the AI extension's effect pass first).
//
// Threads: method calls and every operation run on the channel's dispatch thread, one at a
// time; events and frames arrive on the engine's threads. The wrapper mutex guards the
// listeners, the configured texts and the whole frame path; the join state and the
// first-frames flag are atomics. The notifier and the manager are set once, before any
// engine exists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extension/sdk/extension_interfaces.h"
#include "liveclass/rtc/vela_wrapper_base.h"
#include "velartc/vela_engine.h"

class VelaWrapperExtension : public velartc::IVideoFrameObserver,
                             public velartc::IAudioFrameObserver,
                             public velartc::IVelaRtcEngineEventHandler,
                             public velartc::ISEIdataObserver,
                             public sdk::extension::IExtension,
                             public VelaWrapperBase,
                             public EffectPanel::Delegate,
                             public EffectWarp::Delegate {
 public:
  // The frame pass of the AI extension: the effect pass and hand detection on local frames.
  class Delegate {
   public:
    virtual void ApplyEffect(velartc::VideoFrame* frame) = 0;
    virtual void DetectHand(velartc::VideoFrame* frame) = 0;
    virtual ~Delegate() = default;
  };

  using Callback = sdk::extension::IExtensionMethodCallback;
  using Handler = void (VelaWrapperExtension::*)(const std::string& args, Callback* callback);

  // Error codes of the method answers.
  static constexpr int kUnknownMethod = 1;
  static constexpr int kInvalidArguments = 2;

  // The process's one instance, made on the first call.
  static VelaWrapperExtension* GetInstance();

  VelaWrapperExtension();
  ~VelaWrapperExtension() override;

  // Not owned; the AI extension sets it when it is made (under the wrapper mutex, which
  // the frame path holds while it uses the delegate).
  void SetDelegate(Delegate* delegate);
  int owner_render_id() const { return owner_render_id_; }
  size_t method_count() const { return handlers_.size(); }

  // sdk::extension::IExtension.
  int SetHost(sdk::extension::IExtensionManager* manager,
              sdk::extension::IExtensionEventNotify* notify) override;
  int Uninitialize() override;
  int CallMethod(const char* method,
                 int method_length,
                 const char* args,
                 int args_length,
                 Callback* callback) override;

  // Engine life (the extension's own set-up).
  int initVela();
  int configureEngine(const std::string& token, const std::string& channel, const std::string& uid);
  void stopRtc();

  // VelaWrapperBase.
  using VelaWrapperBase::configureEngine;
  using VelaWrapperBase::stopRtc;
  void setListener(velartc::IVideoFrameObserver* video,
                   velartc::IAudioFrameObserver* audio,
                   velartc::IVelaRtcEngineEventHandler* events) override;
  void removeListener(velartc::IVideoFrameObserver* video,
                      velartc::IAudioFrameObserver* audio,
                      velartc::IVelaRtcEngineEventHandler* events) override;
  int initialize(std::string app_id) override;
  int release() override;
  int joinChannel() override;
  int leaveChannel() override;

  // velartc::IVideoFrameObserver.
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override;
  bool IsFrameWanted(const char* uid, int stream_type) override;
  // velartc::IAudioFrameObserver: handed to the audio listener when one is set.
  bool OnRecordAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& frame) override;
  bool OnMixedAudioFrame(velartc::AudioFrame& frame) override;
  // velartc::ISEIdataObserver: nothing is sent, received data is dropped.
  int GetMaxSEIdataSize() override;
  bool OnReadySendSEIdata(velartc::SEIdataToSend* data) override;
  void OnSEIdataReceived(const velartc::SEIdataReceived* data) override;

  // EffectPanel::Delegate and EffectWarp::Delegate: each answer becomes an event.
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

  // velartc::IVelaRtcEngineEventHandler: every engine event of liveclass/engine_events.def,
  // generated with the handlers (liveclass/codegen/eventgen.py).
#include "extension/rtc/vela_engine_event_overrides.inc"

 private:
  // The method table (vela_wrapper_extension_methods.cc).
  void InitHandlerMap();
  // Sends an event when the notifier is set; otherwise it is dropped.
  void Notify(const std::string& name, const std::string& data);

  // Method handlers, one per entry of the table.
  void OnCallMethod_initialize(const std::string& args, Callback* callback);
  void OnCallMethod_release(const std::string& args, Callback* callback);
  void OnCallMethod_configureEngine(const std::string& args, Callback* callback);
  void OnCallMethod_stopRtc(const std::string& args, Callback* callback);
  void OnCallMethod_getVersion(const std::string& args, Callback* callback);
  void OnCallMethod_enableVideo(const std::string& args, Callback* callback);
  void OnCallMethod_disableVideo(const std::string& args, Callback* callback);
  void OnCallMethod_enableAudio(const std::string& args, Callback* callback);
  void OnCallMethod_disableAudio(const std::string& args, Callback* callback);
  void OnCallMethod_startPreview(const std::string& args, Callback* callback);
  void OnCallMethod_stopPreview(const std::string& args, Callback* callback);
  void OnCallMethod_startAudioRecordingDeviceTest(const std::string& args, Callback* callback);
  void OnCallMethod_stopAudioRecordingDeviceTest(const std::string& args, Callback* callback);
  void OnCallMethod_startEchoTestWithInterval(const std::string& args, Callback* callback);
  void OnCallMethod_stopEchoTest(const std::string& args, Callback* callback);
  void OnCallMethod_enableAudioVolumeIndication(const std::string& args, Callback* callback);
  void OnCallMethod_setChannelProfile(const std::string& args, Callback* callback);
  void OnCallMethod_joinChannel(const std::string& args, Callback* callback);
  void OnCallMethod_leaveChannel(const std::string& args, Callback* callback);
  void OnCallMethod_renewToken(const std::string& args, Callback* callback);
  void OnCallMethod_setVideoProfile(const std::string& args, Callback* callback);
  void OnCallMethod_setVideoEncoderConfiguration(const std::string& args, Callback* callback);
  void OnCallMethod_setClientRole(const std::string& args, Callback* callback);
  void OnCallMethod_muteLocalAudioStream(const std::string& args, Callback* callback);
  void OnCallMethod_muteRemoteAudioStream(const std::string& args, Callback* callback);
  void OnCallMethod_muteAllRemoteAudioStreams(const std::string& args, Callback* callback);
  void OnCallMethod_muteLocalVideoStream(const std::string& args, Callback* callback);
  void OnCallMethod_muteRemoteVideoStream(const std::string& args, Callback* callback);
  void OnCallMethod_muteAllRemoteVideoStreams(const std::string& args, Callback* callback);
  void OnCallMethod_startAudioMixing(const std::string& args, Callback* callback);
  void OnCallMethod_stopAudioMixing(const std::string& args, Callback* callback);
  void OnCallMethod_pauseAudioMixing(const std::string& args, Callback* callback);
  void OnCallMethod_resumeAudioMixing(const std::string& args, Callback* callback);
  void OnCallMethod_adjustAudioMixingVolume(const std::string& args, Callback* callback);
  void OnCallMethod_adjustAudioMixingPlayoutVolume(const std::string& args, Callback* callback);
  void OnCallMethod_adjustAudioMixingPublishVolume(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioMixingDuration(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioMixingCurrentPosition(const std::string& args, Callback* callback);
  void OnCallMethod_setAudioMixingPosition(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioPlaybackDevices(const std::string& args, Callback* callback);
  void OnCallMethod_setAudioPlaybackDevice(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioRecordingDevices(const std::string& args, Callback* callback);
  void OnCallMethod_setAudioRecordingDevice(const std::string& args, Callback* callback);
  void OnCallMethod_getVideoDevices(const std::string& args, Callback* callback);
  void OnCallMethod_setVideoDevice(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioPlaybackVolume(const std::string& args, Callback* callback);
  void OnCallMethod_setAudioPlaybackVolume(const std::string& args, Callback* callback);
  void OnCallMethod_getAudioRecordingVolume(const std::string& args, Callback* callback);
  void OnCallMethod_setAudioRecordingVolume(const std::string& args, Callback* callback);
  void OnCallMethod_setLogFile(const std::string& args, Callback* callback);
  void OnCallMethod_setLogFileSize(const std::string& args, Callback* callback);
  void OnCallMethod_setLogFilter(const std::string& args, Callback* callback);
  void OnCallMethod_StartPlaybackDeviceTest(const std::string& args, Callback* callback);
  void OnCallMethod_StopPlaybackDeviceTest(const std::string& args, Callback* callback);
  void OnCallMethod_StartAudioDeviceLoopbackTest(const std::string& args, Callback* callback);
  void OnCallMethod_StopAudioDeviceLoopbackTest(const std::string& args, Callback* callback);
  void OnCallMethod_enableLocalAudio(const std::string& args, Callback* callback);
  void OnCallMethod_enableLocalVideo(const std::string& args, Callback* callback);

  // The effect, effect-platform and sticker methods (vela_wrapper_extension_effects.cc).
  void AddEffectHandlers();
  void OnCallMethod_enableEffect(const std::string& args, Callback* callback);
  void OnCallMethod_setInitModulePath(const std::string& args, Callback* callback);
  void OnCallMethod_setEffectNodes(const std::string& args, Callback* callback);
  void OnCallMethod_addEffectNodes(const std::string& args, Callback* callback);
  void OnCallMethod_removeEffectNodes(const std::string& args, Callback* callback);
  void OnCallMethod_updateNode(const std::string& args, Callback* callback);
  void OnCallMethod_getNodeValue(const std::string& args, Callback* callback);
  void OnCallMethod_setColorFilter(const std::string& args, Callback* callback);
  void OnCallMethod_setColorFilterIntensity(const std::string& args, Callback* callback);
  void OnCallMethod_startHandDetect(const std::string& args, Callback* callback);
  void OnCallMethod_stopHandDetect(const std::string& args, Callback* callback);
  void OnCallMethod_InitLookHub(const std::string& args, Callback* callback);
  void OnCallMethod_uniformFetchEffectList(const std::string& args, Callback* callback);
  void OnCallMethod_FetchEffectResource(const std::string& args, Callback* callback);
  void OnCallMethod_GetEffectListPaths(const std::string& args, Callback* callback);
  void OnCallMethod_FetchEffectResourceByEffectId(const std::string& args, Callback* callback);
  void OnCallMethod_GetEffectListPathsByEffectId(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerAdd(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerRemove(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerGetBoundingBox(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerSetScale(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerGetScale(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerSetPosition(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerGetPosition(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerSetZOrder(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerGetZOrder(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerSetRotation(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerGetRotation(const std::string& args, Callback* callback);
  void OnCallMethod_infoStickerSetVisible(const std::string& args, Callback* callback);
  // The node-list methods: "effectNodePaths" to |operation|, answered {"ret": 0}.
  void RunNodes(void (VelaWrapperBase::*operation)(const char**, int),
                const std::string& args,
                Callback* callback);
  // The resource requests: "panel", "id", "callback_id" to |operation|.
  void RunResource(void (VelaWrapperBase::*operation)(std::string, std::string, int),
                   const std::string& args);
  // The path requests: "panel", "ids", "callback_id" to |operation|.
  void RunPaths(void (VelaWrapperBase::*operation)(std::string, std::vector<std::string>, int),
                const std::string& args);
  // A sticker query answered with the event |method|: |query| writes the values.
  template <typename Query>
  void AnswerStickerQuery(const char* method, const std::string& args, Query query);

  sdk::extension::IExtensionManager* manager_ = nullptr;
  sdk::extension::IExtensionEventNotify* notify_ = nullptr;
  std::map<std::string, Handler> handlers_;
  Delegate* frame_delegate_ = nullptr;
  uint64_t last_gesture_detect_ms_ = 0;  // under mutex_
  int owner_render_id_ = -1;             // dispatch thread only
};
