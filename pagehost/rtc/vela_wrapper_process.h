// VelaWrapperProcess: the live class's wrapper when the engine runs in the extension
// program. It keeps no engine: each operation the extension can serve becomes one
// "CallMethod" for the extension "vela" (method name and a JSON text of the arguments),
// sent over pagehost's own channel while that is up (ClientHandlerRender), else through the
// browser (BrowserCallRelay). Requests are fire-and-forget: operations answer 0 (or nothing)
// at once. The page-reply variants (…ByJs) register one of VelaCallback's reply handlers with
// the page's function and context on the road they send on, and the answer reaches the page
// through it; events and frames come back through VelaCallback.
//
// Threads: the renderer thread. No lock of its own; the road is chosen afresh for every
// request from the channel handler's atomic flag.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "include/cef_v8.h"
#include "liveclass/rtc/vela_wrapper_base.h"
#include "pagehost/rtc/vela_callback.h"

class VelaWrapperProcess : public VelaWrapperBase {
 public:
  VelaWrapperProcess() = default;
  ~VelaWrapperProcess() override = default;

  bool IsForwarding() const override { return true; }

  // Page-reply variants: the answer reaches |function| through the named reply handler of
  // VelaCallback.
  void getVersionByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);
  void getAudioPlaybackDevicesByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);
  void getAudioRecordingDevicesByJs(CefRefPtr<CefV8Value> function,
                                    CefRefPtr<CefV8Context> context);
  void getVideoDevicesByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);
  void getAudioPlaybackVolumeByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);
  void getAudioRecordingVolumeByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);
  int startHandDetectByJs(int algorithm,
                          int interval_ms,
                          CefRefPtr<CefV8Value> function,
                          CefRefPtr<CefV8Context> context);
  int stopHandDetectByJs(CefRefPtr<CefV8Value> function, CefRefPtr<CefV8Context> context);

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
  const char* GetVersion(int* build) override;

  // Call control.
  int enableVideo() override;
  int enableAudio() override;
  int disableVideo() override;
  int disableAudio() override;
  int startPreview() override;
  int stopPreview() override;
  int startAudioRecordingDeviceTest(int indicate_interval) override;
  int stopAudioRecordingDeviceTest() override;
  int startEchoTestWithInterval(int interval) override;
  int stopEchoTest() override;
  int enableAudioVolumeIndication(int interval, int smooth) override;
  int setChannelProfile(int profile) override;
  int joinChannel() override;
  int leaveChannel() override;
  int renewToken(std::string token) override;
  int setVideoProfile(int profile, bool swap_width_and_height) override;
  int setVideoEncoderConfiguration(int width, int height, int fps, int k_bitrate) override;
  int setClientRole(int role) override;
  int muteLocalAudioStream(bool mute) override;
  int muteRemoteAudioStream(std::string uid, bool mute) override;
  int muteAllRemoteAudioStreams(bool mute) override;
  int muteLocalVideoStream(bool mute) override;
  int muteRemoteVideoStream(std::string uid, bool mute) override;
  int muteAllRemoteVideoStreams(bool mute) override;

  // Audio mixing.
  int startAudioMixing(std::string file_path, bool loopback, bool replace, int cycle) override;
  int stopAudioMixing() override;
  int pauseAudioMixing() override;
  int resumeAudioMixing() override;
  int adjustAudioMixingVolume(int volume) override;
  int adjustAudioMixingPlayoutVolume(int volume) override;
  int adjustAudioMixingPublishVolume(int volume) override;
  int getAudioMixingDuration() override;
  int getAudioMixingCurrentPosition() override;
  int setAudioMixingPosition(int position) override;

  // Devices, volumes, log and device tests.
  VelaDeviceList getAudioPlaybackDevices() override;
  int setAudioPlaybackDevice(std::string device_id) override;
  VelaDeviceList getAudioRecordingDevices() override;
  int setAudioRecordingDevice(std::string device_id) override;
  VelaDeviceList getVideoDevices() override;
  int setVideoDevice(std::string device_id) override;
  int getAudioPlaybackVolume() override;
  int setAudioPlaybackVolume(int volume) override;
  int getAudioRecordingVolume() override;
  int setAudioRecordingVolume(int volume) override;
  int setLogFile(std::string file_path) override;
  int setLogFileSize(int size) override;
  int setLogFilter(int filter) override;
  int StartRecordingDeviceTest(int indication_interval) override;
  int StopRecordingDeviceTest() override;
  int StartPlaybackDeviceTest(const char* test_audio_file_path) override;
  int StopPlaybackDeviceTest() override;
  int StartAudioDeviceLoopbackTest(int indication_interval) override;
  int StopAudioDeviceLoopbackTest() override;

  // Streams, hosts and fallbacks: nothing is sent but enableLocalAudio/enableLocalVideo,
  // which carry {"enabled": bool}.
  void enableSendDualStream(bool enable) override;
  void enableRecvDualStream(bool enable) override;
  int setRemoteDefaultVideoStreamType(int stream_type) override;
  int setRemoteVideoStreamType(std::string uid, int stream_type) override;
  int setVideoLowStreamResolution(int width, int height, int frame_rate, int bitrate) override;
  int enableLocalAudio(bool enabled) override;
  int enableLocalVideo(bool enabled) override;
  int setHostName(std::string host) override;
  int setRtcWebsocketHostName(const std::string& host) override;
  int setEnvironmentMode(std::string mode) override;
  int setupLocalPublishFallbackOption(int option) override;
  int setupRemoteSubscribeFallbackOption(int option) override;
  int setRemoteUserPriority(const char* uid, int priority) override;

  // Effects and hand detection (vela_wrapper_process_effects.cc).
  int effectEngineCall(int first, int second) override;
  void getEffectHandles(void** first, void** second) override;
  void enableEffect(bool enabled) override;
  void setInitModulePath(const char* path) override;
  void setResourceFinder(velartc::ResourceFinder finder,
                         velartc::ResourceFinderReleaser releaser) override;
  void setEffectNodes(const char** paths, int count) override;
  void addEffectNodes(const char** paths, int count) override;
  void removeEffectNodes(const char** paths, int count) override;
  void updateNode(const char* path, const char* key, float value) override;
  float getNodeValue(const char* path, const char* key) override;
  void setColorFilter(const char* resource_path) override;
  void setColorFilterIntensity(float intensity) override;
  int setCustomBackground(const char* first, const char* second) override;
  int startHandDetect(int algorithm, int interval_ms) override;
  int stopHandDetect() override;

  // Info stickers: the getters leave their out-pointers untouched (the values come back
  // as events).
  int infoStickerAdd(const char* panel, const char* effect_id, int callback_id) override;
  int infoStickerRemove(VelaStickerHandle sticker) override;
  int infoStickerGetBoundingBox(VelaStickerHandle sticker,
                                float* left,
                                float* top,
                                float* right,
                                float* bottom,
                                int callback_id) override;
  int infoStickerSetScale(VelaStickerHandle sticker, float x_scale, float y_scale) override;
  int infoStickerGetScale(VelaStickerHandle sticker,
                          float* x_scale,
                          float* y_scale,
                          int callback_id) override;
  int infoStickerSetPosition(VelaStickerHandle sticker, float x, float y) override;
  int infoStickerGetPosition(VelaStickerHandle sticker,
                             float* x,
                             float* y,
                             int callback_id) override;
  int infoStickerSetZOrder(VelaStickerHandle sticker, uint32_t z_order) override;
  int infoStickerGetZOrder(VelaStickerHandle sticker, int32_t* z_order, int callback_id) override;
  int infoStickerSetRotation(VelaStickerHandle sticker, float angle) override;
  int infoStickerGetRotation(VelaStickerHandle sticker, float* angle, int callback_id) override;
  int infoStickerSetVisible(VelaStickerHandle sticker, bool visible) override;

  // The effect platform (the delegates keep the base's bodies).
  void InitLookHub(const char* configuration) override;
  void uniformFetchEffectList(std::string panel, int callback_id) override;
  void FetchEffectResource(std::string panel, std::string id, int callback_id) override;
  void FetchEffectResourceByEffectId(std::string panel,
                                     std::string effect_id,
                                     int callback_id) override;
  void GetEffectListPaths(std::string panel,
                          std::vector<std::string> ids,
                          int callback_id) override;
  void GetEffectListPathsByEffectId(std::string panel,
                                    std::vector<std::string> effect_ids,
                                    int callback_id) override;

 private:
  // Which road a request may take.
  enum class Road { kChosen, kRelayOnly };
  // A request's log line: none, or the message under "VelaWrapperProcess::<operation>".
  using LogLine = std::optional<std::string>;

  // Logs |log| under |operation|, then sends |method| with |args| ("{}" when it has no
  // members, else its styled text); 0.
  int Request(const char* operation,
              const std::string& method,
              const Json::Value& args,
              const LogLine& log,
              Road road = Road::kChosen);
  // An empty log line the first time |getter| is asked, none afterwards.
  LogLine PolledLog(const char* getter);
  // Sends |method| with the arguments text as given.
  void SendText(const std::string& method, const std::string& args, Road road);
  // Sends |method| with |args| and registers |Reply| with the page's function and context
  // under the id the request carries, on the road it goes.
  template <VelaCallback::ReplyHandler Reply>
  void RequestWithReply(const std::string& method,
                        const Json::Value& args,
                        CefRefPtr<CefV8Value> function,
                        CefRefPtr<CefV8Context> context);
};
