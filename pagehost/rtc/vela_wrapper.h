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

  // velartc::IVelaRtcEngineEventHandler: each event of liveclass/engine_events.def goes to the
  // event listener unchanged; OnWarning and the unnamed events stay empty. The list and the
  // handlers are generated (liveclass/codegen/eventgen.py).
#include "pagehost/rtc/vela_wrapper_event_overrides.inc"

 private:
  // Runs |call| on the event listener under the mutex, when one is set.
  template <typename Call>
  void PassEvent(Call call);
};
