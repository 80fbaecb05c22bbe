// AIBridge: the page object "AI" on PCBridge: face effects (beauty, white filter, colour
// filter, custom background), info stickers and hand gestures. Beauty, white filter and
// hand detection go to an AIWrapperBase made at the first "enableGesture" (in this process
// or forwarded to the extension program, by the separate-process mode of that moment);
// colour filter, custom background and stickers go to the delegate, the page's live-class
// object, whose engine draws them. Gestures reach the page as "onGesture": from the
// renderer's own detection on local camera frames (DetectGesture) or from the extension
// program through AICallback (OnHandResult).
//
// Threads: page methods, Release, the browser's messages, the separation notices and the
// page callbacks run on the renderer thread; sticker answers and hand results that arrive
// elsewhere are posted there holding a reference. The per-frame effect hook (OnVideoFrame)
// runs on the delivering thread under the hook lock; the lock is also taken to free the
// effect buffers and to replace or delete the wrapper, so the hook never meets a freed
// buffer or wrapper. It runs only with an in-process wrapper.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceflib/common/ipc/client_handler.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "liveclass/ai/i420_effect_pass.h"
#include "pagehost/ai/ai_wrapper_base.h"
#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/bridge_callback_registry.h"
#include "velartc/vela_records.h"

class AIBridge : public BaseBridge, public ipc::ClientHandler::Delegate {
 public:
  // What the live-class object does for the AI object: the effects and stickers that live
  // in the real-time engine's video pipeline. In process the getters fill their outputs
  // and get callback id 0; in separate mode they get the registered id and the answer
  // comes back through the On... operations below. A getter answers whether it asked for
  // such an answer (false: none will come).
  class Delegate {
   public:
    virtual int StartHandDetect() = 0;
    virtual int StopHandDetect() = 0;
    virtual void SetColorFilter(std::string path) = 0;
    virtual void SetColorFilterIntensity(double intensity) = 0;
    virtual void SetCustomBackground(std::string first, std::string second) = 0;
    virtual int addInfoSticker(std::string panel, std::string effect_id, int callback_id) = 0;
    virtual void removeInfoSticker(int sticker) = 0;
    virtual bool getInfoStickerBoundingbox(int sticker,
                                           float* left,
                                           float* top,
                                           float* right,
                                           float* bottom,
                                           int callback_id) = 0;
    virtual void setInfoStickerScale(int sticker, float x, float y) = 0;
    virtual bool getInfoStickerScale(int sticker, float* x, float* y, int callback_id) = 0;
    virtual void setInfoStickerPosition(int sticker, float x, float y) = 0;
    virtual bool getInfoStickerPosition(int sticker, float* x, float* y, int callback_id) = 0;
    virtual void setInfoStickerZOrder(int sticker, int z) = 0;
    virtual bool getInfoStickerZOrder(int sticker, int* z, int callback_id) = 0;
    virtual void setInfoStickerRotation(int sticker, float angle) = 0;
    virtual bool getInfoStickerRotation(int sticker, float* angle, int callback_id) = 0;
    virtual void setInfoStickerVisible(int sticker, bool visible) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // The gesture names by gesture id; the page receives only the id.
  static const std::vector<std::string>& GestureLabels();
  // The page methods in the order they are put on the page object.
  static const BridgeMethods<AIBridge>& Methods();
  // Whether the process runs effects out of process now (the browser's extension program
  // or pagehost's own channel).
  static bool SeparateMode();

  AIBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~AIBridge() override;

  void RegisterMethods(CefRefPtr<CefV8Value> object);
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }

  // BaseBridge.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  // Context release: destroys the effects, detaches from AICallback and stops processing;
  // the wrapper stays until the bridge goes.
  void Release() override;
  // "msg_separation_process_crash" and "msg_disable_separation_process"; every message
  // counts as handled.
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;
  // The per-frame effect hook (ai_bridge_frames.cc): may rewrite the frame's planes.
  void OnVideoFrame(velartc::VideoFrame* frame) override;

  // ipc::ClientHandler::Delegate, on the renderer thread (the live-class object passes its
  // channel's notices on; the browser's come as messages). The crash clears the three
  // flags; the disable notice also clears the separation flag and deletes the wrapper.
  void OnSeparationProcessCrash() override;
  void OnDisableSeparationProcess() override;

  // Hand detection on a local camera frame, on the renderer thread; a result with hands
  // reaches the page in a later task.
  void DetectGesture(const velartc::VideoFrame* frame);
  // Raises "onGesture" (posted to the renderer thread when called elsewhere).
  void OnHandResult(std::unique_ptr<HandResult> result, int frame_height);
  // The engine's hand-box result, passed on by the live-class object on the thread that
  // delivered it: not used (the page's gestures come from the frames and from the extension
  // program). Virtual so that tests can see the route.
  virtual void OnHandDetectResult(velartc::HandBoxResult* result) {}

  // Sticker answers from the extension program (any thread).
  void OnInfoStickerAdded(int sticker, int callback_id);
  void OnInfoStickerBoundingBox(double left,
                                double top,
                                double right,
                                double bottom,
                                int callback_id);
  void OnInfoStickerScale(double x, double y, int callback_id);
  void OnInfoStickerPosition(double x, double y, int callback_id);
  void OnInfoStickerZOrder(int z, int callback_id);
  void OnInfoStickerRotation(double angle, int callback_id);

  // Frees the effect buffers and releases hand detection.
  void stopProcess();

  // State readers (tests).
  AIWrapperBase* wrapper() const { return wrapper_.get(); }
  bool hand_detect() const { return hand_detect_; }
  bool beauty() const { return beauty_; }
  bool white_filter() const { return white_filter_; }
  size_t effect_buffer_size() const;
  // Page functions waiting for a sticker answer of the extension program.
  size_t waiting_sticker_answers() const;
  // Replaces the wrapper under the hook lock (tests give a recording one).
  void ReplaceWrapper(std::unique_ptr<AIWrapperBase> wrapper);

 private:
  friend struct AIBridgeMethods;
  enum class Registry { kAdded, kBox, kScale, kPosition, kZOrder, kRotation, kCount };

  // Runs |task| on the renderer thread: now when there, else posted with a reference.
  template <typename Task>
  void OnRendererThread(Task task);
  // Takes the page callback under |id| and calls it with |values| inside the context.
  void Answer(Registry registry, int callback_id, const CefV8ValueList& values);
  // Calls |callback| with |values| inside the context (nothing without a context).
  void CallPage(CefRefPtr<CefV8Value> callback, const CefV8ValueList& values);
  BridgeCallbackRegistry& registry(Registry which) {
    return registries_[static_cast<size_t>(which)];
  }
  // The beauty and white-filter switches (|on|: enable or disable).
  void SwitchEffect(bool on, bool* flag, const char* tag, const char* folder, bool beauty);
  void ClearFlags();

  Delegate* delegate_ = nullptr;
  std::unique_ptr<AIWrapperBase> wrapper_;  // replaced under hook_mutex_
  std::atomic<bool> hand_detect_{false};
  std::mutex hand_mutex_;
  // Guards the effect buffers while the hook uses them, and the wrapper's replacement.
  mutable std::mutex hook_mutex_;
  I420EffectPass effect_pass_;  // under hook_mutex_
  bool beauty_ = false;
  bool white_filter_ = false;
  BridgeCallbackRegistry registries_[static_cast<size_t>(Registry::kCount)];
  IMPLEMENT_BRIDGE_REFCOUNTING(AIBridge);
};

template <typename Task>
void AIBridge::OnRendererThread(Task task) {
  if (CefCurrentlyOn(TID_RENDERER)) {
    task();
    return;
  }
  CefRefPtr<AIBridge> self(this);
  CefPostTask(TID_RENDERER, [self, task] { task(); });
}

// The factory PCBridge uses for its "AI" child (installed in installed_bridges.cc).
CefRefPtr<BaseBridge> MakeAIBridge(CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefV8Value> object);
