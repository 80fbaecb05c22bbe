// VelaWrapperBase: the one face through which the live class drives the real-time engine.
// Three classes implement it: the wrapper over the engine inside pagehost, the wrapper that
// forwards every operation to the extension program, and the extension program's own
// wrapper. The operations are declared in a fixed order that every implementation keeps.
//
// Results: an int operation answers the engine's own result (negative = failure), or -1
// when the engine, its device manager or its effect interface does not exist.
//
// The engine operations of the call, mixing, device and stream ranges have their bodies
// here (vela_wrapper_base_operations.cc) for the wrappers that drive an engine in their own
// process; each such wrapper supplies its log rule (VelaOperationLog). A wrapper without an
// engine overrides them all.
//
// Threads: callers drive every operation from one thread (pagehost's renderer thread, the
// extension's dispatch thread); engine callbacks arrive on the engine's threads. The three
// listeners, the two bridge delegates and the configured texts are written under mutex_.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "liveclass/rtc/answer_log_gate.h"
#include "liveclass/rtc/effect_panel.h"
#include "liveclass/rtc/effect_warp.h"
#include "liveclass/rtc/lookhub_table.h"
#include "velartc/vela_engine.h"

// One device: its name, then its id.
using VelaDevice = std::array<std::string, 2>;
using VelaDeviceList = std::vector<VelaDevice>;
// An info sticker inside the engine; issued below 2^32.
using VelaStickerHandle = int64_t;

// How a wrapper that drives an engine reports the operations whose bodies the base runs
// for it, and the one engine setting in which such wrappers may differ.
struct VelaOperationLog {
  // Prefix of the operations' tags ("VelaWrapper::").
  std::string prefix;
  // Also reports the operations that are quiet by default (with their arguments, in the
  // forms the extension program's log has always had).
  bool every_operation = false;
  // Tag of the loopback device test's start.
  std::string loopback_start_tag;
  // The encoder configuration's degradationPreference.
  int32_t degradation_preference = 1;
};

class EffectPanelRegistry;

class VelaWrapperBase {
 public:
  // Join states.
  static constexpr int32_t kJoinIdle = 0;
  static constexpr int32_t kJoinJoining = 1;
  static constexpr int32_t kJoinJoined = 2;
  // Environment modes.
  static constexpr int32_t kEnvProduct = 0;
  static constexpr int32_t kEnvStaging = 1;
  static constexpr int32_t kEnvTest = 2;

  VelaWrapperBase();
  explicit VelaWrapperBase(VelaOperationLog log);
  VelaWrapperBase(const VelaWrapperBase&) = delete;
  VelaWrapperBase& operator=(const VelaWrapperBase&) = delete;

  // Engine set-up and listeners.
  // Stops the preview and the call and clears the listeners; forgets (does not destroy)
  // the engine. Nothing without an engine.
  virtual void stopRtc(int render_id);
  virtual void setListener(velartc::IVideoFrameObserver* video,
                           velartc::IAudioFrameObserver* audio,
                           velartc::IVelaRtcEngineEventHandler* events) = 0;
  virtual void removeListener(velartc::IVideoFrameObserver* video,
                              velartc::IAudioFrameObserver* audio,
                              velartc::IVelaRtcEngineEventHandler* events);
  virtual int initialize(std::string app_id) = 0;
  virtual int release() = 0;
  virtual int configureEngine(std::string token,
                              std::string channel,
                              std::string uid,
                              int render_id);
  // The engine version; null when there is none (callers treat null as empty).
  virtual const char* GetVersion(int* build);

  // Call control.
  virtual int enableVideo();
  virtual int enableAudio();
  virtual int disableVideo();
  virtual int disableAudio();
  virtual int startPreview();
  virtual int stopPreview();
  virtual int startAudioRecordingDeviceTest(int indicate_interval);
  virtual int stopAudioRecordingDeviceTest();
  virtual int startEchoTestWithInterval(int interval);
  virtual int stopEchoTest();
  virtual int enableAudioVolumeIndication(int interval, int smooth);
  virtual int setChannelProfile(int profile);
  virtual int joinChannel() = 0;
  virtual int leaveChannel() = 0;
  virtual int renewToken(std::string token);
  virtual int setVideoProfile(int profile, bool swap_width_and_height);
  virtual int setVideoEncoderConfiguration(int width, int height, int fps, int k_bitrate);
  virtual int setClientRole(int role);
  virtual int muteLocalAudioStream(bool mute);
  virtual int muteRemoteAudioStream(std::string uid, bool mute);
  virtual int muteAllRemoteAudioStreams(bool mute);
  virtual int muteLocalVideoStream(bool mute);
  virtual int muteRemoteVideoStream(std::string uid, bool mute);
  virtual int muteAllRemoteVideoStreams(bool mute);

  // Audio mixing.
  virtual int startAudioMixing(std::string file_path, bool loopback, bool replace, int cycle);
  virtual int stopAudioMixing();
  virtual int pauseAudioMixing();
  virtual int resumeAudioMixing();
  virtual int adjustAudioMixingVolume(int volume);
  virtual int adjustAudioMixingPlayoutVolume(int volume);
  virtual int adjustAudioMixingPublishVolume(int volume);
  virtual int getAudioMixingDuration();
  virtual int getAudioMixingCurrentPosition();
  virtual int setAudioMixingPosition(int position);

  // Devices, volumes, log and device tests.
  virtual VelaDeviceList getAudioPlaybackDevices();
  virtual int setAudioPlaybackDevice(std::string device_id);
  virtual VelaDeviceList getAudioRecordingDevices();
  virtual int setAudioRecordingDevice(std::string device_id);
  virtual VelaDeviceList getVideoDevices();
  virtual int setVideoDevice(std::string device_id);
  virtual int getAudioPlaybackVolume();
  virtual int setAudioPlaybackVolume(int volume);
  virtual int getAudioRecordingVolume();
  virtual int setAudioRecordingVolume(int volume);
  virtual int setLogFile(std::string file_path);
  virtual int setLogFileSize(int size);
  virtual int setLogFilter(int filter);
  virtual int StartRecordingDeviceTest(int indication_interval);
  virtual int StopRecordingDeviceTest();
  virtual int StartPlaybackDeviceTest(const char* test_audio_file_path);
  virtual int StopPlaybackDeviceTest();
  virtual int StartAudioDeviceLoopbackTest(int indication_interval);
  virtual int StopAudioDeviceLoopbackTest();

  // Streams, hosts and fallbacks.
  virtual void enableSendDualStream(bool enable);
  virtual void enableRecvDualStream(bool enable);
  virtual int setRemoteDefaultVideoStreamType(int stream_type);
  virtual int setRemoteVideoStreamType(std::string uid, int stream_type);
  virtual int setVideoLowStreamResolution(int width, int height, int frame_rate, int bitrate);
  virtual int enableLocalAudio(bool enabled);
  virtual int enableLocalVideo(bool enabled);
  virtual int setHostName(std::string host);
  virtual int setRtcWebsocketHostName(const std::string& host);
  // "kEnvProduct", "kEnvSTG" or anything else (test).
  virtual int setEnvironmentMode(std::string mode);
  virtual int setupLocalPublishFallbackOption(int option);
  virtual int setupRemoteSubscribeFallbackOption(int option);
  virtual int setRemoteUserPriority(const char* uid, int priority);

  virtual ~VelaWrapperBase();

  // Effects and hand detection: handed to the engine's effect interface unchanged; -1 or
  // nothing without an engine or an effect interface.
  virtual int effectEngineCall(int first, int second);
  virtual void getEffectHandles(void** first, void** second);
  virtual void enableEffect(bool enabled);
  virtual void setInitModulePath(const char* path);
  virtual void setResourceFinder(velartc::ResourceFinder finder,
                                 velartc::ResourceFinderReleaser releaser);
  virtual void setEffectNodes(const char** paths, int count);
  virtual void addEffectNodes(const char** paths, int count);
  virtual void removeEffectNodes(const char** paths, int count);
  virtual void updateNode(const char* path, const char* key, float value);
  virtual float getNodeValue(const char* path, const char* key);
  virtual void setColorFilter(const char* resource_path);
  virtual void setColorFilterIntensity(float intensity);
  virtual int setCustomBackground(const char* first, const char* second);
  virtual int startHandDetect(int algorithm, int interval_ms);
  virtual int stopHandDetect();

  // Info stickers (the callback id is the page's reply id; only the forwarding wrapper
  // uses it).
  virtual int infoStickerAdd(const char* panel, const char* effect_id, int callback_id);
  virtual int infoStickerRemove(VelaStickerHandle sticker);
  virtual int infoStickerGetBoundingBox(VelaStickerHandle sticker,
                                        float* left,
                                        float* top,
                                        float* right,
                                        float* bottom,
                                        int callback_id);
  virtual int infoStickerSetScale(VelaStickerHandle sticker, float x_scale, float y_scale);
  virtual int infoStickerGetScale(VelaStickerHandle sticker,
                                  float* x_scale,
                                  float* y_scale,
                                  int callback_id);
  virtual int infoStickerSetPosition(VelaStickerHandle sticker, float x, float y);
  virtual int infoStickerGetPosition(VelaStickerHandle sticker,
                                     float* x,
                                     float* y,
                                     int callback_id);
  virtual int infoStickerSetZOrder(VelaStickerHandle sticker, uint32_t z_order);
  virtual int infoStickerGetZOrder(VelaStickerHandle sticker, int32_t* z_order, int callback_id);
  virtual int infoStickerSetRotation(VelaStickerHandle sticker, float angle);
  virtual int infoStickerGetRotation(VelaStickerHandle sticker, float* angle, int callback_id);
  virtual int infoStickerSetVisible(VelaStickerHandle sticker, bool visible);

  // Effect delegates and the effect platform.
  virtual void setEffectDelegates(EffectWarp::Delegate* warp, EffectPanel::Delegate* panel);
  virtual void removeEffectDelegates(EffectWarp::Delegate* warp, EffectPanel::Delegate* panel);
  virtual void InitLookHub(const char* configuration);
  virtual void uniformFetchEffectList(std::string panel, int callback_id);
  virtual void FetchEffectResource(std::string panel, std::string id, int callback_id);
  virtual void FetchEffectResourceByEffectId(std::string panel,
                                             std::string effect_id,
                                             int callback_id);
  virtual void GetEffectListPaths(std::string panel, std::vector<std::string> ids, int callback_id);
  virtual void GetEffectListPathsByEffectId(std::string panel,
                                            std::vector<std::string> effect_ids,
                                            int callback_id);

  // The effect engine's resource finder from the effect platform's table, asked afresh.
  static ResourceFinderSymbols getResourceFinderSymbols();

  // Whether the operations are sent to the engine in another process rather than run
  // here (the page bridge answers some calls differently then).
  virtual bool IsForwarding() const { return false; }

  // State readers (for the owners and tests).
  int32_t join_state() const { return join_state_.load(); }
  int32_t environment_mode() const { return environment_mode_; }
  const std::string& host_name() const { return host_name_; }
  const std::string& websocket_host_name() const { return websocket_host_name_; }
  velartc::IVelaRtcEngine* engine() const { return engine_; }
  EffectPanelRegistry* effect_registry() const { return effect_registry_; }

 protected:
  // Reports the operation under the wrapper's prefix.
  void LogOperation(const std::string& operation, const std::string& message) const;
  // Reports the operation (a tag under the prefix) only when the rule reports every one.
  void LogQuietOperation(const std::string& operation, const std::string& message) const;
  // |call| on the engine; -1 without one.
  template <typename Call>
  int OnEngine(Call call) {
    return engine_ ? call(engine_) : -1;
  }

  // Stops the preview and the call (through the implementation's leaveChannel) and clears
  // the listeners; false, doing nothing, without an engine.
  bool StopCall();
  // Stores the three listeners under mutex_.
  void StoreListeners(velartc::IVideoFrameObserver* video,
                      velartc::IAudioFrameObserver* audio,
                      velartc::IVelaRtcEngineEventHandler* events);
  // The configured local user id (read under mutex_ by the frame path).
  std::string ConfiguredUid() const;
  // The environment mode of a name: 0 "kEnvProduct", 1 "kEnvSTG", 2 anything else.
  static int32_t EnvironmentModeFromName(const std::string& name);

  // The engine's life for the wrappers that drive one in their own process
  // (vela_wrapper_engine.cc); |tag| is the wrapper's log prefix ("VelaWrapper::").
  // Creates the engine with |handler| unless one exists: the engine's log context (with
  // |device_id|), the environment from the configuration's "environment_mode" ("online"
  // product, "stg" staging, else test), empty host names from "rtc_host" and
  // "rtc_websocket_host". 0, or -1 (logged "initVela_failed") when the engine cannot be made.
  // A new engine made while the wrapper keeps an effect registry (made for an engine before
  // it, released or stopped since) is given the resource finder at once.
  int CreateEngine(const std::string& tag,
                   const std::string& device_id,
                   velartc::IVelaRtcEngineEventHandler* handler);
  // Stores the channel texts, then, once |create| has run and there is an engine,
  // configures its channel and registers the two frame observers (again at every call).
  template <typename Create>
  void ConfigureChannel(const std::string& token,
                        const std::string& channel,
                        const std::string& uid,
                        Create create,
                        velartc::IVideoFrameObserver* video,
                        velartc::IAudioFrameObserver* audio) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      token_ = token;
      channel_ = channel;
      uid_ = uid;
    }
    create();
    ConfigureEngineChannel(video, audio);
  }
  // Joins with the stored channel: refused (-1, "joinChannel_fail" "state_wrong") while
  // joining or joined, -1 without an engine; a join the engine refuses leaves the state
  // idle, so the next join is not refused as a second one.
  int JoinEngine(const std::string& tag);
  // Stores the join state: joined sets the usage report's in-classroom flag and arms the
  // first-frame tracking; any other state clears the flag.
  void SetJoinState(int32_t state);
  // Leaves the engine's channel (the caller checked the state): idle at once, and the
  // engine's answer to this leave is counted until its OnLeaveChannel arrives, so that the
  // events of a join the caller has already left change nothing (-1 without an engine).
  int LeaveEngine();
  // The join and rejoin events: joined, unless a leave of the caller's is still unanswered
  // (the event belongs to the join that leave ended).
  void JoinedByEvent();
  // The leave event: idle, unless it answers a leave of the caller's, which made the state
  // idle already (a newer join may be under way by now).
  void LeftByEvent();

  // Hands the engine the effect platform's resource finder when a registry exists.
  void GiveResourceFinder();

  void ConfigureEngineChannel(velartc::IVideoFrameObserver* video,
                              velartc::IAudioFrameObserver* audio);

  velartc::IVelaRtcEngine* engine_ = nullptr;
  velartc::IVideoFrameObserver* video_listener_ = nullptr;
  velartc::IAudioFrameObserver* audio_listener_ = nullptr;
  velartc::IVelaRtcEngineEventHandler* event_listener_ = nullptr;
  std::string host_name_;
  std::string websocket_host_name_;
  // Cleared by the in-process wrapper's destruction; nothing else touches it.
  void* spare_listener_ = nullptr;
  velartc::ISEIdataObserver* sei_listener_ = nullptr;
  int32_t environment_mode_ = kEnvTest;
  std::string app_id_;
  std::string token_;    // under mutex_
  std::string channel_;  // under mutex_
  std::string uid_;      // under mutex_
  mutable std::mutex mutex_;
  // Written by the caller's thread and the engine's event threads.
  std::atomic<int32_t> join_state_{kJoinIdle};
  // The caller's leaves whose OnLeaveChannel has not arrived yet, of the current engine.
  std::mutex leave_mutex_;
  int32_t leaves_unanswered_ = 0;  // under leave_mutex_
  std::atomic<bool> first_frame_tracking_{false};
  std::string first_frame_source_;
  // The effect panels of this wrapper: made by the first InitLookHub that the platform
  // accepts, retired by removeEffectDelegates and by the destructor.
  EffectPanelRegistry* effect_registry_ = nullptr;
  EffectWarp::Delegate* own_warp_delegate_ = nullptr;
  EffectPanel::Delegate* own_panel_delegate_ = nullptr;
  EffectWarp::Delegate* bridge_warp_delegate_ = nullptr;    // under mutex_
  EffectPanel::Delegate* bridge_panel_delegate_ = nullptr;  // under mutex_
  const VelaOperationLog operation_log_;
  // The answers of the getters a page may poll, reported only when they change.
  AnswerLogGate answer_log_;
};
