// DevBridge: the page's "Dev" object, for the device check before a class. It lists and
// selects microphones, speakers and cameras, records from the microphone, and reads and
// sets the system and application volume (dev_bridge.cc); reports the recorded level and
// plays a test sound or an echo of the microphone (dev_bridge_echo.cc); captures camera
// frames and hands them to the page as raw I420 planes (dev_bridge_camera.cc).
//
// The devices are tarn's (libtarn.so): one device manager made with createDeviceManager,
// whose callbacks arrive here on tarn's own threads. Volumes go through DeviceInfo. Slow
// work runs on the bridge's loop "DevBridge_evet_loop"; results and events reach the page on
// the renderer thread. The last camera frame waits in an I420FrameCache; its planes reach
// the page through the engine layer's frame path (one frame in flight per listener).
//
// Release and uninit detach the bridge from tarn first (SetCallback(nullptr), which waits
// for a callback in progress), so no tarn callback reaches a bridge that is gone.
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

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/i420_frame_cache.h"
#include "pagehost/bridges/js_bridge.h"
#include "tarn/device_manager.h"

namespace girder {
class EventLoop;
}

class DevBridge : public BaseBridge, public tarn::IDeviceManagerCallback {
 public:
  // The recorded level of |n| bytes of little-endian signed 16-bit samples: 20 log10 of
  // their mean absolute value, truncated; 0 for silence or fewer than two bytes.
  static int AudioLevel(const uint8_t* bytes, size_t n);

  DevBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~DevBridge() override;

  // Puts the 27 functions of the "Dev" object on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  // Renderer thread: detaches from tarn, stops recording, playout and capture, uninitialises
  // the manager (ending its threads), then drops the context and listeners.
  void Release() override;

  // Tests: |hook| runs inside startAudioPlay between its readiness check and its use of the
  // device manager (empty: none).
  static void SetReadyWindowHookForTesting(std::function<void()> hook);

  // tarn::IDeviceManagerCallback, on tarn's threads.
  void OnAudioData(const void* bytes,
                   int samples,
                   int rate,
                   int channels,
                   int bytesPerSample) override;
  void OnVideoFrame(int first,
                    const uint8_t* y,
                    const uint8_t* u,
                    const uint8_t* v,
                    int strideY,
                    int strideU,
                    int strideV,
                    int width,
                    int height,
                    int32_t frameValue) override;
  void OnDeviceError() override;
  void OnLog(const char* message) override;
  void OnPlayProgress(int32_t ms) override;

 private:
  using DeviceList = std::map<std::string, std::string>;  // id to name, ascending id
  enum class ListKind { kRecording, kPlayout, kCapture };
  // Play states: only kPlaying matters (the echo queues the microphone while it is set).
  static constexpr int32_t kPlayIdle = 0;
  static constexpr int32_t kPlaying = 1;
  static constexpr int32_t kPlayStopped = 3;

  // Argument checks of the page methods: exactly one function; a function first.
  static bool OneFunction(const CefV8ValueList& arguments);
  static bool FirstIsFunction(const CefV8ValueList& arguments);
  // The page methods of "Dev", in mounting order.
  static const BridgeMethods<DevBridge>& Methods();

  // Loop exists, device manager present and initialised.
  bool Ready() const;
  // The device manager when Ready, else null; read once, so a caller keeps using the same
  // manager even if uninit drops the bridge's pointer meanwhile (tarn never deletes one).
  tarn::IDeviceManager* ReadyManager() const;
  static std::function<void()>& ReadyWindowHook();
  // Posts |task| to the loop with a reference on the bridge.
  void PostToLoop(void (*task)(CefRefPtr<DevBridge> self));
  // Calls the page's |callback| with one boolean on the renderer thread.
  void PostBool(CefRefPtr<CefV8Value> callback, bool value);
  // Raises |event| with |arguments| made on the renderer thread.
  void PostEvent(const std::string& event, std::function<CefV8ValueList()> arguments);
  // Calls the play state callback with |state|, at once on the renderer thread.
  void Notify(const std::string& state);

  // Method handlers (renderer thread); each sets |retval| when the method answers a value.
  void Init(const CefV8ValueList& arguments);
  // Starts or stops recording on the loop; the page's function gets the outcome.
  void Record(bool start, const CefV8ValueList& arguments);
  // Pauses or resumes playout and tells the play state callback.
  void PausePlay(bool pause);
  void StartAudioPlay(const CefV8ValueList& arguments);
  void StartVideoCapture(const CefV8ValueList& arguments);
  void StopVideoCapture(const CefV8ValueList& arguments);
  void GetDevicesList(ListKind kind, const CefV8ValueList& arguments);
  CefRefPtr<CefV8Value> SetCurrentDevice(ListKind kind, const CefV8ValueList& arguments);
  void GetVolume(bool system, const CefV8ValueList& arguments);
  void SetVolume(bool system, const CefV8ValueList& arguments);
  void GetClientVolume(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);

  // Loop tasks.
  void InitTask(CefRefPtr<CefV8Value> callback);
  void UninitTask();
  void PlayTask(const std::string& path);
  void StopPlayTask();
  void StartEchoTask();
  void StopEchoTask();
  void ListTask(ListKind kind, CefRefPtr<CefV8Value> callback);

  // Renderer thread: builds the frame event from the cache.
  void DeliverFrame();

  DeviceList& List(ListKind kind);
  std::string CurrentVideoDevice() const;

  // Guards the device manager's life: set up (init), detach and drop (uninit, Release).
  std::mutex lifecycle_mutex_;
  bool released_ = false;
  std::atomic<tarn::IDeviceManager*> device_manager_{nullptr};
  std::atomic<int32_t> play_state_{kPlayIdle};
  std::atomic<bool> echo_running_{false};

  // The three lists and the current video device id.
  mutable std::mutex lists_mutex_;
  DeviceList video_devices_;
  DeviceList play_devices_;
  DeviceList recording_devices_;
  std::string current_video_device_;

  std::mutex echo_mutex_;
  std::deque<std::shared_ptr<std::vector<uint8_t>>> echo_queue_;

  I420FrameCache frame_cache_;

  // Renderer thread only.
  CefRefPtr<CefV8Value> play_progress_callback_;
  CefRefPtr<CefV8Value> play_state_callback_;
  CefRefPtr<CefV8Value> app_volume_callback_;
  CefRefPtr<CefV8Value> sys_volume_callback_;

  std::shared_ptr<girder::EventLoop> loop_;
  IMPLEMENT_BRIDGE_REFCOUNTING(DevBridge);
};

// The factory JSBridge mounts as "Dev".
CefRefPtr<BaseBridge> MakeDevBridge(const JSBridge::ChildArgs& args);
