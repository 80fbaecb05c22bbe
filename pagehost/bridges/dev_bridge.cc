// DevBridge's page object and its life: the method table, the device manager's init and
// uninit on the loop, the recording switch, the device lists, the volumes and tarn's error
// and log callbacks. The test sound and echo test are in dev_bridge_echo.cc, the camera in
// dev_bridge_camera.cc.
#include "pagehost/bridges/dev_bridge.h"

#include <utility>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"
#include "pagehost/bridges/device_info.h"
#include "pagehost/bridges/page_function_call.h"

namespace {

// Name and id buffers of tarn's device getters.
constexpr int kNameBytes = 1024;
constexpr int kIdBytes = 128;

}  // namespace

bool DevBridge::OneFunction(const CefV8ValueList& arguments) {
  // An extra argument makes this fail, while FirstIsFunction ignores what follows the function.
  return arguments.size() == 1 && arguments[0]->IsFunction();
}

bool DevBridge::FirstIsFunction(const CefV8ValueList& arguments) {
  return !arguments.empty() && arguments[0]->IsFunction();
}

DevBridge::DevBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser),
      loop_(std::make_shared<girder::EventLoop>("DevBridge_evet_loop", 1)) {}

DevBridge::~DevBridge() {
  // The loop goes first: none of its tasks may outlive the members they use (a task holds a
  // reference, so none is pending here; this only stops the worker).
  loop_.reset();
}

void DevBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<DevBridge>& DevBridge::Methods() {
  using Self = DevBridge;
  using Call = BridgeCall;
  // One table serves every DevBridge, so the entries capture nothing and get their bridge as Self.
  static const BridgeMethods<DevBridge> methods = {
      ListenerMethod<Self>(Listener::kAdd),
      ListenerMethod<Self>(Listener::kRemove),
      ListenerMethod<Self>(Listener::kRemoveAllByEvent),
      ListenerMethod<Self>(Listener::kRemoveAll),
      {"getClientVolume",
       [](Self& self, const Call& c) { self.GetClientVolume(c.arguments, c.retval); }},
      {"init", [](Self& self, const Call& c) { self.Init(c.arguments); }},
      {"uninit",
       [](Self& self, const Call& c) {
         // This check only decides whether to post. UninitTask reads the manager again, since it
         // may be gone by the time the loop gets there.
         if (self.Ready())
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->UninitTask(); });
       }},
      {"startAudioRecording", [](Self& self, const Call& c) { self.Record(true, c.arguments); }},
      {"stopAudioRecording", [](Self& self, const Call& c) { self.Record(false, c.arguments); }},
      {"setAudioVolume", [](Self& self, const Call& c) { self.SetVolume(false, c.arguments); }},
      {"getAudioVolume", [](Self& self, const Call& c) { self.GetVolume(false, c.arguments); }},
      {"getSysVolume", [](Self& self, const Call& c) { self.GetVolume(true, c.arguments); }},
      {"setSysVolume", [](Self& self, const Call& c) { self.SetVolume(true, c.arguments); }},
      {"startAudioPlay", [](Self& self, const Call& c) { self.StartAudioPlay(c.arguments); }},
      {"resumeAudioPlay", [](Self& self, const Call& c) { self.PausePlay(false); }},
      {"pauseAudioPlay", [](Self& self, const Call& c) { self.PausePlay(true); }},
      {"stopAudioPlay",
       [](Self& self, const Call& c) {
         if (self.Ready()) {
           // The state changes at once, while StopPlayTask still has to wait its turn on the loop.
           self.play_state_ = kPlayStopped;
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->StopPlayTask(); });
         }
       }},
      {"startEchoTest",
       [](Self& self, const Call& c) {
         const bool ready = self.Ready();
         if (ready)
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->StartEchoTask(); });
         // True means only that the start was queued; the task's own outcome is not reported here.
         c.retval = CefV8Value::CreateBool(ready);
       }},
      {"stopEchoTest",
       [](Self& self, const Call& c) {
         // Set even when the manager is not ready, in contrast to stopAudioPlay, which changes the
         // state only when ready.
         self.play_state_ = kPlayStopped;
         const bool ready = self.Ready();
         if (ready)
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->StopEchoTask(); });
         c.retval = CefV8Value::CreateBool(ready);
       }},
      {"startVideoCapture", [](Self& self, const Call& c) { self.StartVideoCapture(c.arguments); }},
      {"stopVideoCapture", [](Self& self, const Call& c) { self.StopVideoCapture(c.arguments); }},
      {"getAudioRecordingDevicesList",
       [](Self& self, const Call& c) { self.GetDevicesList(ListKind::kRecording, c.arguments); }},
      {"setCurrentAudioRecordingDevice",
       [](Self& self, const Call& c) {
         c.retval = self.SetCurrentDevice(ListKind::kRecording, c.arguments);
       }},
      {"getAudioPlayDevicesList",
       [](Self& self, const Call& c) { self.GetDevicesList(ListKind::kPlayout, c.arguments); }},
      {"setCurrentAudioPlayDevice",
       [](Self& self, const Call& c) {
         c.retval = self.SetCurrentDevice(ListKind::kPlayout, c.arguments);
       }},
      {"getVideoDevicesList",
       [](Self& self, const Call& c) { self.GetDevicesList(ListKind::kCapture, c.arguments); }},
      {"setCurrentVideoDevice",
       [](Self& self, const Call& c) {
         c.retval = self.SetCurrentDevice(ListKind::kCapture, c.arguments);
       }},
  };
  return methods;
}

bool DevBridge::Ready() const {
  return ReadyManager() != nullptr;
}

tarn::IDeviceManager* DevBridge::ReadyManager() const {
  tarn::IDeviceManager* manager = device_manager_.load();
  // The null test must come before IsInitialized. The pointer tested is also the one returned, so
  // a concurrent uninit cannot turn a positive check into a null result.
  return loop_ && manager && manager->IsInitialized() ? manager : nullptr;
}

std::function<void()>& DevBridge::ReadyWindowHook() {
  // One hook for the whole process, empty until a test sets it.
  static std::function<void()> hook;
  return hook;
}

void DevBridge::SetReadyWindowHookForTesting(std::function<void()> hook) {
  ReadyWindowHook() = std::move(hook);
}

void DevBridge::PostToLoop(void (*task)(CefRefPtr<DevBridge> self)) {
  // The task is a plain function pointer, so it cannot capture a bare this; the reference held
  // here keeps the bridge alive until the task has run.
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, task] { task(self); });
}

void DevBridge::PostBool(CefRefPtr<CefV8Value> callback, bool value) {
  pagehost::PostBridgeFunctionCall(
      this, callback, [value] { return CefV8ValueList{CefV8Value::CreateBool(value)}; });
}

void DevBridge::PostEvent(const std::string& event, std::function<CefV8ValueList()> arguments) {
  CefRefPtr<DevBridge> self(this);
  // The arguments function runs inside the task, so its V8 values are created on the renderer
  // thread whichever thread raised the event.
  CefPostTask(TID_RENDERER, [self, event, arguments = std::move(arguments)] {
    self->invokeJSCallback(event, arguments());
  });
}

void DevBridge::Notify(const std::string& state) {
  // Off the renderer thread the call posts itself and returns, so the code below reads
  // play_state_callback_ on that thread only and needs no lock.
  if (!CefCurrentlyOn(TID_RENDERER)) {
    CefRefPtr<DevBridge> self(this);
    CefPostTask(TID_RENDERER, [self, state] { self->Notify(state); });
    return;
  }
  if (play_state_callback_)
    pagehost::CallPageFunction(context(), play_state_callback_, {CefV8Value::CreateString(state)});
}

bool DevBridge::Execute(const CefString& name,
                        CefRefPtr<CefV8Value> object,
                        const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval,
                        CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

void DevBridge::Init(const CefV8ValueList& arguments) {
  // Only the loop is required, not Ready(), because the manager may not exist until InitTask
  // creates it.
  if (loop_ && FirstIsFunction(arguments)) {
    CefRefPtr<DevBridge> self(this);
    CefRefPtr<CefV8Value> callback = arguments[0];
    loop_->Post([self, callback] { self->InitTask(callback); });
  }
}

void DevBridge::Record(bool start, const CefV8ValueList& arguments) {
  // Before init, or with an extra argument, nothing is posted and the page's function is never
  // called.
  if (Ready() && OneFunction(arguments)) {
    CefRefPtr<DevBridge> self(this);
    CefRefPtr<CefV8Value> callback = arguments[0];
    loop_->Post([self, callback, start] {
      // Loaded again on the loop: an uninit queued earlier may have dropped the manager since the
      // check, and the page then gets false.
      tarn::IDeviceManager* manager = self->device_manager_.load();
      bool ok = false;
      if (manager)
        ok = start ? manager->StartRecording() : manager->StopRecording();
      self->PostBool(callback, ok);
    });
  }
}

void DevBridge::Release() {
  CEF_REQUIRE_RENDERER_THREAD();
  // Set before taking the lock, so a loop task can see the stop even while InitTask or UninitTask
  // holds the mutex.
  play_state_ = kPlayStopped;
  {
    // SetCallback(nullptr) below waits for a running tarn callback while this mutex is held, so a
    // tarn callback must never take it, or both sides would wait forever.
    std::lock_guard<std::mutex> hold(lifecycle_mutex_);
    // InitTask tests this flag under the same mutex. Either it attached earlier and the code below
    // detaches it, or it runs later, sees the flag and does nothing.
    released_ = true;
    // Release and UninitTask both take the pointer by exchange, so whichever comes second finds
    // null and does not tear the manager down again.
    tarn::IDeviceManager* manager = device_manager_.exchange(nullptr);
    if (manager) {
      // Detach first: this waits for a callback in progress, and none comes afterwards.
      manager->SetCallback(nullptr);
      manager->StopRecording();
      manager->StopPlayout();
      manager->StopCapture(CurrentVideoDevice().c_str());
      // Ends the manager's own threads; the manager object itself stays with tarn.
      manager->Uninit();
    }
  }
  // Comes last, after tarn is detached and the mutex is free, because it drops the context and
  // listeners that events are delivered through.
  BaseBridge::Release();
}

// ---- volumes ----

void DevBridge::GetClientVolume(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  // False is answered only for bad arguments. Otherwise retval stays unset and both volumes go to
  // the page's function.
  if (arguments.size() < 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction()) {
    retval = CefV8Value::CreateBool(false);
    return;
  }
  if (!loop_)
    return;
  const std::string device = arguments[0]->GetStringValue().ToString();
  CefRefPtr<CefV8Value> callback = arguments[1];
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, device, callback] {
    const int system = pagehost::GetSystemVolume(device);
    const int app = pagehost::GetAppVolume(device);
    // The application volume is a percentage of the system volume, cut to a whole number: app 33
    // and system 50 give 16.5, so 16. Dividing by 100.0 matters, as an integer division would give
    // 0 for every app volume below 100.
    const int client = static_cast<int>(app / 100.0 * system);
    util::DebugPrint("deviceid:%s,sysVol:%d,appVol:%d", device.c_str(), system, client);
    pagehost::PostBridgeFunctionCall(self, callback, [system, client] {
      return CefV8ValueList{CefV8Value::CreateInt(system), CefV8Value::CreateInt(client)};
    });
  });
}

void DevBridge::GetVolume(bool system, const CefV8ValueList& arguments) {
  if (!FirstIsFunction(arguments))
    return;
  (system ? sys_volume_callback_ : app_volume_callback_) = arguments[0];
  if (!loop_)
    return;
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, system] {
    const int volume = system ? pagehost::GetSystemVolume("") : pagehost::GetAppVolume("");
    // The callback members belong to the renderer thread, so the loop passes on only the number
    // and the member is read here. If functions A and then B are given before the first answer
    // arrives, B is called for both answers.
    CefPostTask(TID_RENDERER, [self, system, volume] {
      // The latest callback when the answer arrives.
      CefRefPtr<CefV8Value> callback =
          system ? self->sys_volume_callback_ : self->app_volume_callback_;
      if (callback)
        pagehost::CallPageFunction(self->context(), callback, {CefV8Value::CreateInt(volume)});
    });
  });
}

void DevBridge::SetVolume(bool system, const CefV8ValueList& arguments) {
  // A negative or fractional number is not an unsigned integer and is ignored. No Ready() check is
  // made, since these volumes do not go through the device manager.
  if (arguments.empty() || !arguments[0]->IsUInt() || !loop_)
    return;
  // Above the signed range the value counts as negative (DeviceInfo makes it 0).
  const int volume = static_cast<int>(arguments[0]->GetUIntValue());
  // The task needs no reference on the bridge: it uses only the two captured values and reports
  // nothing back.
  loop_->Post([system, volume] {
    if (system)
      pagehost::SetSystemVolume("", volume);
    else
      pagehost::SetAppVolume("", volume);
  });
}

// ---- device manager life ----

void DevBridge::InitTask(CefRefPtr<CefV8Value> callback) {
  bool ok = false;
  {
    // Held through creation, attachment and Init, so Release cannot slip in between and leave a
    // bridge attached after it has gone.
    std::lock_guard<std::mutex> hold(lifecycle_mutex_);
    // After Release nothing may attach the bridge to tarn again.
    if (!released_) {
      tarn::IDeviceManager* manager = device_manager_.load();
      if (!manager) {
        manager = createDeviceManager();
        // Stored before Init is tried. If Init fails, the next init call retries this same
        // manager, and uninit or Release can still detach it.
        device_manager_ = manager;
      }
      if (manager) {
        // A repeated init answers true and leaves the running manager untouched.
        if (manager->IsInitialized()) {
          ok = true;
        } else {
          // Attached before Init, so errors and log lines that tarn raises during Init already
          // have a receiver.
          manager->SetCallback(this);
          ok = manager->Init();
        }
      }
    }
  }
  // Reached on every path, so the page's function gets an answer also when the bridge was released
  // or no manager could be made; both give false.
  PostBool(callback, ok);
}

void DevBridge::UninitTask() {
  play_state_ = kPlayStopped;
  // An echo test ends with the manager: left marked as running, it would silence the test
  // sound's progress (and its stop at the end) after the next init.
  {
    // This lock ends with its block, before lifecycle_mutex_ is taken, so the two are never held
    // together here.
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.clear();
  }
  echo_running_ = false;
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  // Leaves null behind, so Ready() fails at once and a later init asks createDeviceManager again.
  tarn::IDeviceManager* manager = device_manager_.exchange(nullptr);
  if (!manager)
    return;
  manager->SetCallback(nullptr);
  manager->Uninit();
}
// ---- device lists ----

DevBridge::DeviceList& DevBridge::List(ListKind kind) {
  // The caller must hold lists_mutex_ for as long as it uses the returned reference.
  switch (kind) {
    case ListKind::kRecording:
      return recording_devices_;
    case ListKind::kPlayout:
      return play_devices_;
    case ListKind::kCapture:
      break;
  }
  return video_devices_;
}

void DevBridge::GetDevicesList(ListKind kind, const CefV8ValueList& arguments) {
  tarn::IDeviceManager* manager = device_manager_.load();
  if (!manager || !manager->IsInitialized() || !OneFunction(arguments) || !loop_)
    return;
  CefRefPtr<DevBridge> self(this);
  CefRefPtr<CefV8Value> callback = arguments[0];
  loop_->Post([self, kind, callback] { self->ListTask(kind, callback); });
}

void DevBridge::ListTask(ListKind kind, CefRefPtr<CefV8Value> callback) {
  // Filled without the lock, so slow device queries on the loop do not hold up SetCurrentDevice on
  // the renderer thread.
  DeviceList found;
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager && manager->IsInitialized()) {
    // The member pointers start with the camera getters and are replaced for the other two kinds,
    // so one loop below serves all three lists.
    int (tarn::IDeviceManager::*count)() = &tarn::IDeviceManager::GetCaptureDeviceCount;
    bool (tarn::IDeviceManager::*get)(int, char*, char*) = &tarn::IDeviceManager::GetCaptureDevice;
    if (kind == ListKind::kRecording) {
      count = &tarn::IDeviceManager::GetRecordingDeviceCount;
      get = &tarn::IDeviceManager::GetRecordingDevice;
    } else if (kind == ListKind::kPlayout) {
      count = &tarn::IDeviceManager::GetPlayoutDeviceCount;
      get = &tarn::IDeviceManager::GetPlayoutDevice;
    }
    const int n = (manager->*count)();
    for (int i = 0; i < n; ++i) {
      char name[kNameBytes] = {};
      char id[kIdBytes] = {};
      // A device that cannot be read is left out, so the list may be shorter than the count.
      if (!(manager->*get)(i, name, id))
        continue;
      // tarn promises zero-terminated texts; the last byte stays zero regardless.
      name[kNameBytes - 1] = '\0';
      id[kIdBytes - 1] = '\0';
      found.emplace(id, name);  // an id already present keeps its first name
    }
  }
  {
    std::lock_guard<std::mutex> hold(lists_mutex_);
    // Replaces the whole list, also with an empty one when the manager has gone, so a device that
    // was unplugged can no longer be selected. It is a copy because the answer below needs the
    // same entries.
    List(kind) = found;
  }
  pagehost::PostBridgeFunctionCall(this, callback, [found] {
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(found.size()));
    // Array positions follow the map's ascending ids, not tarn's order: devices reported as "b"
    // and then "a" reach the page with "a" at index 0.
    int index = 0;
    for (const auto& device : found) {
      CefRefPtr<CefV8Value> entry = CefV8Value::CreateObject(nullptr, nullptr);
      entry->SetValue("deviceid", CefV8Value::CreateString(device.first),
                      V8_PROPERTY_ATTRIBUTE_NONE);
      entry->SetValue("devicename", CefV8Value::CreateString(device.second),
                      V8_PROPERTY_ATTRIBUTE_NONE);
      list->SetValue(index++, entry);
    }
    return CefV8ValueList{list};
  });
}

CefRefPtr<CefV8Value> DevBridge::SetCurrentDevice(ListKind kind, const CefV8ValueList& arguments) {
  tarn::IDeviceManager* manager = device_manager_.load();
  // Undefined covers both a call that could not be tried and one that was carried out; false is
  // kept for an unknown id.
  if (!manager || !manager->IsInitialized() || arguments.empty() || !arguments[0]->IsString())
    return CefV8Value::CreateUndefined();
  const std::string id = arguments[0]->GetStringValue().ToString();
  {
    std::lock_guard<std::mutex> hold(lists_mutex_);
    // Only ids from the last list made for this kind are accepted, so before the page has asked
    // for that list every id answers false.
    if (!List(kind).count(id))
      return CefV8Value::CreateBool(false);
    // A camera choice is only remembered here, under the lock that guards the lists; tarn is not
    // told. Release reads the current camera when it stops capture.
    if (kind == ListKind::kCapture)
      current_video_device_ = id;
  }
  // The lock is already free here, so tarn is not called while lists_mutex_ is held.
  if (kind == ListKind::kRecording)
    manager->SetRecordingDevice(id.c_str());
  else if (kind == ListKind::kPlayout)
    manager->SetPlayoutDevice(id.c_str());
  return CefV8Value::CreateUndefined();
}

// ---- tarn callbacks (tarn's threads) ----

void DevBridge::OnDeviceError() {
  // tarn calls this on its own thread; the posted task holds a reference and enters again on the
  // renderer thread, where V8 values may be made.
  if (!CefCurrentlyOn(TID_RENDERER)) {
    CefRefPtr<DevBridge> self(this);
    CefPostTask(TID_RENDERER, [self] { self->OnDeviceError(); });
    return;
  }
  invokeJSCallback("onDeviceSDKError",
                   {CefV8Value::CreateString("ERROR"), CefV8Value::CreateString("MESSAGE")});
}

void DevBridge::OnLog(const char* message) {
  // A copy: tarn's buffer does not outlive the call.
  const std::string text = message ? message : "";
  // Captures only the text and takes the bridge as a parameter, so the direct call and the posted
  // task can share it.
  auto raise = [text](CefRefPtr<DevBridge> self) {
    self->invokeJSCallback("onLogInfo",
                           {CefV8Value::CreateString("INFO"), CefV8Value::CreateString("log"),
                            CefV8Value::CreateString(text)});
  };
  CefRefPtr<DevBridge> self(this);
  if (CefCurrentlyOn(TID_RENDERER))
    raise(self);
  else
    CefPostTask(TID_RENDERER, [self, raise] { raise(self); });
}

CefRefPtr<BaseBridge> MakeDevBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<DevBridge> bridge(new DevBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge;
}
