// VelaBridge: the lesson page's live-class object, made by PCBridge.createVelaRtcEngine().
// Its page methods (one table of rows, vela_bridge_methods.cc) drive one engine wrapper;
// every engine event the wrapper passes on reaches the page's listeners on the renderer
// thread (handlers generated from liveclass/engine_events.def, the irregular ones in
// vela_bridge_event_hooks.cc); the separation notices tell the page that the separate
// real-time process was lost (vela_bridge_notices.cc).
//
// Threads: construction, page calls, Release and the listeners run on the renderer thread.
// Engine events, frames and SEI requests arrive on the engine's threads: an event with
// numbers only is posted back to the same operation, one with texts or records is posted
// with copies of them; each posted task holds a reference on the bridge. The local user
// id is swapped whole under a lock; the SEI queue and the report entries have their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceflib/common/ipc/client_handler.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "liveclass/rtc/vela_wrapper_base.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/bridge_callback_registry.h"
#include "pagehost/rtc/video_frame_slots.h"
#include "velartc/vela_engine.h"

namespace girder {
class EventLoop;
}
class VelaWrapperProcess;

class VelaBridge : public BaseBridge,
                   public velartc::IVideoFrameObserver,
                   public velartc::IAudioFrameObserver,
                   public velartc::IVelaRtcEngineEventHandler,
                   public velartc::ISEIdataObserver,
                   public ipc::ClientHandler::Delegate,
                   public AIBridge::Delegate,
                   public EffectPanel::Delegate,
                   public EffectWarp::Delegate {
 public:
  using Call = BridgeCall;
  using Method = BridgeMethod<VelaBridge>;
  // Makes the engine wrapper of a new bridge (owned by the bridge).
  using WrapperFactory = std::function<VelaWrapperBase*()>;

  // The SEI texts kept for the engine; older ones are dropped.
  static constexpr size_t kMaxQueuedSEI = 64;

  // Process-wide; null restores the default (the wrapper of the mode the bridge chose:
  // VelaWrapperProcess when forwarding, else VelaWrapper).
  static void SetWrapperFactory(WrapperFactory factory);
  // Where a new bridge reads whether the separate process is enabled; null restores the
  // cloud setting "separation_process" (tests set their own).
  static void SetSeparationSetting(std::function<bool()> setting);
  // The page methods in the order they are put on the page object.
  static const BridgeMethods<VelaBridge>& Methods();

  VelaBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~VelaBridge() override;

  // Puts every page method on |object|, handled by this bridge.
  void RegisterMethods(CefRefPtr<CefV8Value> object);
  // Keeps the page's AI object (possibly null) until Release; local camera frames feed its
  // effect hook and hand detection while the engine runs in this process.
  void SetAIBridge(AIBridge* ai);
  CefRefPtr<AIBridge> ai_bridge() const;

  // BaseBridge.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  // Context release: leaves the call when joined, stops the engine (or asks the browser's
  // extension program to), detaches from the channel handler and VelaCallback, then drops
  // the context, browser and listeners.
  void Release() override;
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;

  // ipc::ClientHandler::Delegate (from any thread; delivered on the renderer thread). The
  // channel handler's notices are passed on to the AI object too.
  void OnSeparationProcessCrash() override;
  void OnDisableSeparationProcess() override;

  // velartc::IVideoFrameObserver (vela_bridge_frames.cc), from the engine's or the channel's
  // thread: the frame is cached for its stream and delivered to the page by a task on the
  // renderer thread (one task at a time per stream, which delivers the newest frame);
  // local frames only while the page listens to them or feeds hand detection.
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override;
  bool IsFrameWanted(const char* uid, int stream_type) override;
  // velartc::IAudioFrameObserver: nothing.
  bool OnRecordAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrame(velartc::AudioFrame& frame) override;
  bool OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& frame) override;
  bool OnMixedAudioFrame(velartc::AudioFrame& frame) override;
  // velartc::ISEIdataObserver: the SEI maximum size; the oldest queued text (at most the
  // maximum size of its bytes); received data as "onSEIdataReceived".
  int GetMaxSEIdataSize() override;
  bool OnReadySendSEIdata(velartc::SEIdataToSend* data) override;
  void OnSEIdataReceived(const velartc::SEIdataReceived* data) override;

  // EffectPanel::Delegate and EffectWarp::Delegate (vela_bridge_effects.cc): the effect
  // platform's answers, from any thread; on the renderer thread they call the page's
  // function registered under the callback id (a resource's stays for progress, status 2).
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

  // AIBridge::Delegate (vela_bridge_effects.cc): the AI object's hand detection, colour
  // filter, custom background and info stickers. Sticker ids (1, 2, ...) map to the engine's
  // sticker handles; an id that is not in the table reaches nothing.
  int StartHandDetect() override;
  int StopHandDetect() override;
  void SetColorFilter(std::string path) override;
  void SetColorFilterIntensity(double intensity) override;
  void SetCustomBackground(std::string first, std::string second) override;
  int addInfoSticker(std::string panel, std::string effect_id, int callback_id) override;
  void removeInfoSticker(int sticker) override;
  bool getInfoStickerBoundingbox(int sticker,
                                 float* left,
                                 float* top,
                                 float* right,
                                 float* bottom,
                                 int callback_id) override;
  void setInfoStickerScale(int sticker, float x, float y) override;
  bool getInfoStickerScale(int sticker, float* x, float* y, int callback_id) override;
  void setInfoStickerPosition(int sticker, float x, float y) override;
  bool getInfoStickerPosition(int sticker, float* x, float* y, int callback_id) override;
  void setInfoStickerZOrder(int sticker, int z) override;
  bool getInfoStickerZOrder(int sticker, int* z, int callback_id) override;
  void setInfoStickerRotation(int sticker, float angle) override;
  bool getInfoStickerRotation(int sticker, float* angle, int callback_id) override;
  void setInfoStickerVisible(int sticker, bool visible) override;

  // The extension program's sticker answers (renderer thread), passed on to the AI object.
  // An added sticker is entered under the next id first; a failed one (handle -1) is not,
  // and the AI object hears id 0.
  void OnInfoStickerAdded(VelaStickerHandle handle, int callback_id);
  void OnInfoStickerBoundingBox(double left,
                                double top,
                                double right,
                                double bottom,
                                int callback_id);
  void OnInfoStickerScale(double x, double y, int callback_id);
  void OnInfoStickerPosition(double x, double y, int callback_id);
  void OnInfoStickerZOrder(int z, int callback_id);
  void OnInfoStickerRotation(double angle, int callback_id);

  // velartc::IVelaRtcEngineEventHandler: the events of liveclass/engine_events.def the
  // bridge handles, the list and the handlers generated (liveclass/codegen/eventgen.py),
  // the events marked page=hook in vela_bridge_event_hooks.cc.
#include "pagehost/rtc/vela_bridge_event_overrides.inc"

  // State readers (for JSBridge and tests).
  VelaWrapperBase* wrapper() const {
    return wrapper_;
  }
  bool joined() const {
    return joined_;
  }
  std::string local_uid() const;
  bool hand_detecting() const {
    return hand_detecting_;
  }
  const std::map<int, VelaStickerHandle>& stickers() const {
    return sticker_info_map_;
  }
  std::map<std::string, std::string> report_entries() const;
  int32_t sei_max_size() const {
    return sei_max_size_;
  }
  const VideoFrameSlots& frames() const {
    return frames_;
  }

 private:
  // The effect, hand-detection and effect-platform page methods (vela_bridge_effects.cc).
  static void EnableEffect(VelaBridge& b, const Call& c);
  static void SetInitModulePath(VelaBridge& b, const Call& c);
  static void SetAlgoModelPath(VelaBridge& b, const Call& c);
  static void SetEffectNodes(VelaBridge& b, const Call& c);
  static void AddEffectNodes(VelaBridge& b, const Call& c);
  static void RemoveEffectNodes(VelaBridge& b, const Call& c);
  static void UpdateNode(VelaBridge& b, const Call& c);
  static void GetNodeValue(VelaBridge& b, const Call& c);
  static void SetColorFilterMethod(VelaBridge& b, const Call& c);
  static void SetColorFilterIntensityMethod(VelaBridge& b, const Call& c);
  static void StartHandDetectMethod(VelaBridge& b, const Call& c);
  static void StopHandDetectMethod(VelaBridge& b, const Call& c);
  static void InitLookHubMethod(VelaBridge& b, const Call& c);
  static void UniformFetchEffectList(VelaBridge& b, const Call& c);
  static void FetchEffectResource(VelaBridge& b, const Call& c);
  static void FetchEffectResourceByEffectId(VelaBridge& b, const Call& c);
  static void GetEffectListPaths(VelaBridge& b, const Call& c);
  static void GetEffectListPathsByEffectId(VelaBridge& b, const Call& c);
  // The node-list methods: the array's texts to |operation|.
  void EffectNodes(const Call& c, void (VelaWrapperBase::*operation)(const char**, int));
  // The resource requests: panel, id and the page's function to |operation|.
  void FetchResource(const Call& c,
                     void (VelaWrapperBase::*operation)(std::string, std::string, int));
  // The path requests: panel, ids and the page's function to |operation|.
  void ListPaths(const Call& c,
                 void (VelaWrapperBase::*operation)(std::string, std::vector<std::string>, int));
  // The stored handle of a sticker id; false (logging "sticker_info_map_ find failed" under
  // |tag| when it has one) when the id is not in the table.
  bool FindSticker(int sticker, const char* tag, VelaStickerHandle* handle);
  // Sticker step S: a setter that reaches the wrapper with the stored handle.
  template <typename Set>
  void SetSticker(int sticker, const char* tag, Set set);
  // Sticker step G: a getter that reaches the wrapper with the stored handle; whether it
  // did (an unknown id, or no wrapper, asks nothing, so no answer will come). In separate
  // mode with an in-process wrapper |answer| passes the values it filled to the AI object.
  template <typename Get, typename Answer>
  bool GetSticker(int sticker, const char* tag, Get get, Answer answer);
  // Calls the page's |function| with |arguments| inside the script context.
  void CallPage(CefRefPtr<CefV8Value> function, const CefV8ValueList& arguments);
  // The AI object now, or null.
  CefRefPtr<AIBridge> CurrentAI() const;

  // The asynchronous and device-list page methods (vela_bridge_devices.cc).
  static void GetVersionAsync(VelaBridge& b, const Call& c);
  static void GetAudioPlaybackVolumeAsync(VelaBridge& b, const Call& c);
  static void GetAudioRecordingVolumeAsync(VelaBridge& b, const Call& c);
  static void GetAudioPlaybackDevices(VelaBridge& b, const Call& c);
  static void GetAudioRecordingDevices(VelaBridge& b, const Call& c);
  static void GetVideoDevices(VelaBridge& b, const Call& c);
  static void SetAudioPlaybackDevice(VelaBridge& b, const Call& c);
  static void SetAudioRecordingDevice(VelaBridge& b, const Call& c);
  static void SetVideoDevice(VelaBridge& b, const Call& c);
  using PageReply = void (VelaWrapperProcess::*)(CefRefPtr<CefV8Value>, CefRefPtr<CefV8Context>);
  // The forwarding wrapper when this bridge's wrapper forwards, else null.
  VelaWrapperProcess* ForwardingWrapper() const;
  // A volume: the page's function gets it later when forwarding (logged under
  // |forwarding_tag|); in process it is the answer (logged under |tag|).
  void AnswerVolume(const Call& c,
                    const char* forwarding_tag,
                    const char* tag,
                    PageReply request,
                    int (VelaWrapperBase::*get)());
  // A device list of |method|: forwarded with the page's function; in process the answer
  // when |at_once| and no argument came, else the function's in a later renderer task.
  void AnswerDeviceList(const Call& c,
                        const char* method,
                        PageReply request,
                        VelaDeviceList (VelaWrapperBase::*get)(),
                        bool at_once);
  // A device selection of |method|: 0 whatever the engine answers.
  void SelectDevice(const Call& c, const char* method, int (VelaWrapperBase::*set)(std::string));
  // Calls |callback| with the device array of |devices| in a later renderer task.
  void PostDeviceList(CefRefPtr<CefV8Value> callback, VelaDeviceList devices);

  // One text of an engine event, copied: a null text becomes "".
  static std::string Text(const char* text) {
    return text ? text : "";
  }
  // Runs |emit| now on the renderer thread, or posts it there holding a reference;
  // |emit| gets the log tag's ending: "" when run at once, |posted| when posted.
  template <typename Task>
  void Hop(const char* posted, Task emit);
  // Posts |emit| to the renderer thread even from that thread, holding a reference.
  template <typename Task>
  void Post(Task emit);
  // Calls the listeners of |listener| with |arguments|.
  void Emit(const std::string& listener, const CefV8ValueList& arguments);
  // Calls |listener| with one object of |members| (made inside the context); nothing
  // after Release.
  using ObjectMembers = std::vector<std::pair<const char*, CefRefPtr<CefV8Value>>>;
  void EmitObject(const char* listener, const std::function<ObjectMembers()>& members);
  // The volume builder: an array of {"uid", "volume"} (an empty uid as the local user id).
  void EmitVolumes(const std::vector<std::pair<std::string, uint32_t>>& speakers, int total_volume);
  // The two notices, from pagehost's own channel (|from_channel|) or the browser.
  void OnCrashNotice(bool from_channel);
  void OnDisableNotice(bool from_channel);
  // Whether frames of |uid| are the local camera's ("" or the local user id).
  bool IsLocalUid(const std::string& uid) const;
  // Keeps capture_listened_ in step with the page's "onCaptureVideoFrame" listeners.
  void OnListenersChanged() override;
  // The frame task: delivers the newest frame of |slot| to the page.
  void DeliverFrame(std::shared_ptr<VideoFrameSlot> slot, const std::string& uid, bool local);
  // Stores the local user id whole.
  void SetLocalUid(const std::string& uid);
  // Queues one SEI text, keeping the newest kMaxQueuedSEI.
  void QueueSEI(const std::string& text);
  void SetReportEntry(const std::string& key, const std::string& value);
  // The page's stop request for the browser's extension program: nothing for an empty or
  // "about:blank" main frame.
  void SendStopToBrowser();

  VelaWrapperBase* wrapper_ = nullptr;
  // The answers of the getters a page may poll, logged only when they change.
  AnswerLogGate answer_log_;
  // Whether wrapper_ forwards to another process; read by the frame path on other threads.
  std::atomic<bool> wrapper_forwarding_{false};
  bool joined_ = false;  // renderer thread
  mutable std::mutex ai_mutex_;
  CefRefPtr<AIBridge> ai_bridge_;  // under ai_mutex_
  VideoFrameSlots frames_;
  // Whether the page listens to the local camera's frames (written on the renderer
  // thread, read by the frame path): without a listener or hand detection to feed, local
  // frames are neither copied nor posted.
  std::atomic<bool> capture_listened_{false};
  int64_t last_ai_frame_ms_ = 0;  // renderer thread
  mutable std::mutex uid_mutex_;
  std::shared_ptr<const std::string> local_uid_;  // under uid_mutex_, replaced whole
  mutable std::mutex report_mutex_;
  std::map<std::string, std::string> report_entries_;  // under report_mutex_
  std::mutex sei_mutex_;
  std::deque<std::string> sei_queue_;  // under sei_mutex_
  std::atomic<int32_t> sei_max_size_{1024};
  // Page functions waiting for effect-platform answers (renderer thread).
  BridgeCallbackRegistry effect_list_callbacks_;
  BridgeCallbackRegistry resource_callbacks_;
  BridgeCallbackRegistry list_path_callbacks_;
  // Info stickers: id -> the engine's handle; ids start at 1 and are never reused.
  std::map<int, VelaStickerHandle> sticker_info_map_;  // renderer thread
  int next_sticker_id_ = 1;                            // renderer thread
  bool hand_detecting_ = false;                        // renderer thread
  // Exists for the bridge's life; nothing is posted to it (the device methods test it).
  std::shared_ptr<girder::EventLoop> event_loop_;
  IMPLEMENT_BRIDGE_REFCOUNTING(VelaBridge);
};

template <typename Task>
void VelaBridge::Hop(const char* posted, Task emit) {
  if (CefCurrentlyOn(TID_RENDERER)) {
    emit("");
    return;
  }
  CefRefPtr<VelaBridge> self(this);
  CefPostTask(TID_RENDERER, [self, posted, emit] { emit(posted); });
}

template <typename Task>
void VelaBridge::Post(Task emit) {
  CefRefPtr<VelaBridge> self(this);
  CefPostTask(TID_RENDERER, [self, emit] { emit(); });
}

// The factory PCBridge.createVelaRtcEngine uses (installed in installed_bridges.cc): a new
// bridge with its methods on args.object, keeping the page's AI object.
CefRefPtr<BaseBridge> MakeVelaBridge(CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefV8Value> object,
                                     CefRefPtr<BaseBridge> ai);
