#include "pagehost/bridges/dev_bridge.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"
#include "pagehost/bridges/device_info.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/files/confined_read.h"

namespace {

constexpr char kTestSoundName[] = "/device_check_voice.pcm";
// Test sounds are raw mono 16-bit PCM at 48 kHz; a larger file than this is refused.
constexpr size_t kMaxSoundBytes = 16u << 20;
constexpr int kSoundRate = 48000;
// The echo replays the microphone this many buffers late.
constexpr size_t kEchoDepth = 50;
// Name and id buffers of tarn's device getters.
constexpr int kNameBytes = 1024;
constexpr int kIdBytes = 128;

bool OneFunction(const CefV8ValueList& arguments) {
  return arguments.size() == 1 && arguments[0]->IsFunction();
}

bool FirstIsFunction(const CefV8ValueList& arguments) {
  return !arguments.empty() && arguments[0]->IsFunction();
}

}  // namespace

int DevBridge::AudioLevel(const uint8_t* bytes, size_t n) {
  const size_t count = n / 2;
  if (count == 0)
    return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int16_t sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    sum += std::abs(static_cast<int>(sample));
  }
  const double mean = sum / static_cast<double>(count);
  return mean > 0 ? static_cast<int>(20 * std::log10(mean)) : 0;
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
           self.play_state_ = kPlayStopped;
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->StopPlayTask(); });
         }
       }},
      {"startEchoTest",
       [](Self& self, const Call& c) {
         const bool ready = self.Ready();
         if (ready)
           self.PostToLoop([](CefRefPtr<DevBridge> bridge) { bridge->StartEchoTask(); });
         c.retval = CefV8Value::CreateBool(ready);
       }},
      {"stopEchoTest",
       [](Self& self, const Call& c) {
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
  return loop_ && manager && manager->IsInitialized() ? manager : nullptr;
}

std::function<void()>& DevBridge::ReadyWindowHook() {
  static std::function<void()> hook;
  return hook;
}

void DevBridge::SetReadyWindowHookForTesting(std::function<void()> hook) {
  ReadyWindowHook() = std::move(hook);
}

void DevBridge::PostToLoop(void (*task)(CefRefPtr<DevBridge> self)) {
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, task] { task(self); });
}

void DevBridge::PostBool(CefRefPtr<CefV8Value> callback, bool value) {
  pagehost::PostBridgeFunctionCall(
      this, callback, [value] { return CefV8ValueList{CefV8Value::CreateBool(value)}; });
}

void DevBridge::PostEvent(const std::string& event, std::function<CefV8ValueList()> arguments) {
  CefRefPtr<DevBridge> self(this);
  CefPostTask(TID_RENDERER, [self, event, arguments = std::move(arguments)] {
    self->invokeJSCallback(event, arguments());
  });
}

void DevBridge::Notify(const std::string& state) {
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
  if (loop_ && FirstIsFunction(arguments)) {
    CefRefPtr<DevBridge> self(this);
    CefRefPtr<CefV8Value> callback = arguments[0];
    loop_->Post([self, callback] { self->InitTask(callback); });
  }
}

void DevBridge::Record(bool start, const CefV8ValueList& arguments) {
  if (Ready() && OneFunction(arguments)) {
    CefRefPtr<DevBridge> self(this);
    CefRefPtr<CefV8Value> callback = arguments[0];
    loop_->Post([self, callback, start] {
      tarn::IDeviceManager* manager = self->device_manager_.load();
      bool ok = false;
      if (manager)
        ok = start ? manager->StartRecording() : manager->StopRecording();
      self->PostBool(callback, ok);
    });
  }
}

void DevBridge::PausePlay(bool pause) {
  tarn::IDeviceManager* manager = ReadyManager();
  if (!manager)
    return;
  if (pause)
    manager->PausePlayout();
  else
    manager->ResumePlayout();
  Notify(pause ? "PausedState" : "PlayingState");
}

void DevBridge::Release() {
  CEF_REQUIRE_RENDERER_THREAD();
  play_state_ = kPlayStopped;
  {
    std::lock_guard<std::mutex> hold(lifecycle_mutex_);
    released_ = true;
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
  BaseBridge::Release();
}

// ---- volumes ----

void DevBridge::GetClientVolume(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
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
  if (arguments.empty() || !arguments[0]->IsUInt() || !loop_)
    return;
  // Above the signed range the value counts as negative (DeviceInfo makes it 0).
  const int volume = static_cast<int>(arguments[0]->GetUIntValue());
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
    std::lock_guard<std::mutex> hold(lifecycle_mutex_);
    // After Release nothing may attach the bridge to tarn again.
    if (!released_) {
      tarn::IDeviceManager* manager = device_manager_.load();
      if (!manager) {
        manager = createDeviceManager();
        device_manager_ = manager;
      }
      if (manager) {
        if (manager->IsInitialized()) {
          ok = true;
        } else {
          manager->SetCallback(this);
          ok = manager->Init();
        }
      }
    }
  }
  PostBool(callback, ok);
}

void DevBridge::UninitTask() {
  play_state_ = kPlayStopped;
  // An echo test ends with the manager: left marked as running, it would silence the test
  // sound's progress (and its stop at the end) after the next init.
  {
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.clear();
  }
  echo_running_ = false;
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  tarn::IDeviceManager* manager = device_manager_.exchange(nullptr);
  if (!manager)
    return;
  manager->SetCallback(nullptr);
  manager->Uninit();
}

// ---- test sound and echo ----

void DevBridge::StartAudioPlay(const CefV8ValueList& arguments) {
  std::string path;
  if (arguments.size() >= 3 && arguments[0]->IsString() && arguments[1]->IsFunction() &&
      arguments[2]->IsFunction()) {
    path = arguments[0]->GetStringValue().ToString();
    play_progress_callback_ = arguments[1];
    play_state_callback_ = arguments[2];
  }
  if (path.empty())
    path = util::WideToAnsi(util::GetExeDir()) + kTestSoundName;
  // The manager is read once: an uninit on the loop may drop the bridge's pointer at any
  // moment, but tarn keeps the manager object, which then just refuses to play.
  tarn::IDeviceManager* manager = ReadyManager();
  if (ReadyWindowHook())
    ReadyWindowHook()();
  if (!manager || !manager->StartPlayout())
    return;
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, path] { self->PlayTask(path); });
}

void DevBridge::PlayTask(const std::string& path) {
  play_state_ = kPlaying;
  // Only regular files of the program or download folder, whole and of bounded size: a
  // FIFO or a device would block the loop, a huge file exhaust memory.
  std::string bytes;
  if (!pagehost::ReadConfinedFile(
          path, {util::WideToAnsi(util::GetExeDir()), util::WideToAnsi(util::GetDownloadDir())},
          kMaxSoundBytes, &bytes)) {
    util::DebugPrint("test sound refused: %s", path.c_str());
    return;
  }
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager)
    manager->PlayPcm(bytes.data(), 1, static_cast<int>(bytes.size() / 2), 2, kSoundRate);
}

void DevBridge::StopPlayTask() {
  tarn::IDeviceManager* manager = device_manager_.load();
  if (!manager)
    return;
  manager->StopPlayout();
  Notify("StoppedState");
}

void DevBridge::StartEchoTask() {
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager && manager->StartPlayout()) {
    echo_running_ = true;
    play_state_ = kPlaying;
  }
}

void DevBridge::StopEchoTask() {
  {
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.clear();
  }
  echo_running_ = false;
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager)
    manager->StopPlayout();
}

// ---- capture ----

void DevBridge::StartVideoCapture(const CefV8ValueList& arguments) {
  if (!Ready() || CurrentVideoDevice().empty())
    return;
  int width = 320;
  int height = 240;
  int rate = 15;
  CefRefPtr<CefV8Value> callback;
  if (arguments.size() == 4 && arguments[0]->IsInt() && arguments[1]->IsInt() &&
      arguments[2]->IsInt() && arguments[3]->IsFunction()) {
    width = arguments[0]->GetIntValue();
    height = arguments[1]->GetIntValue();
    rate = arguments[2]->GetIntValue();
    callback = arguments[3];
  } else if (OneFunction(arguments)) {
    callback = arguments[0];
  } else {
    return;
  }
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, callback, width, height, rate] {
    // The id as it is when the task runs.
    const std::string device = self->CurrentVideoDevice();
    if (tarn::IDeviceManager* manager = self->device_manager_.load())
      self->PostBool(callback, manager->StartCapture(device.c_str(), width, height, rate));
  });
}

void DevBridge::StopVideoCapture(const CefV8ValueList& arguments) {
  if (!loop_ || CurrentVideoDevice().empty() || !Ready() || !OneFunction(arguments))
    return;
  CefRefPtr<DevBridge> self(this);
  CefRefPtr<CefV8Value> callback = arguments[0];
  loop_->Post([self, callback] {
    const std::string device = self->CurrentVideoDevice();
    if (tarn::IDeviceManager* manager = self->device_manager_.load())
      self->PostBool(callback, manager->StopCapture(device.c_str()));
  });
}

std::string DevBridge::CurrentVideoDevice() const {
  std::lock_guard<std::mutex> hold(lists_mutex_);
  return current_video_device_;
}

void DevBridge::DeliverFrame() {
  const I420Frame* frame = frame_cache_.GetFrame();
  if (!frame || !context())
    return;
  frame_cache_.SetBusy(true);
  CefRefPtr<CefV8Context> ctx = context();
  ctx->Enter();
  CefV8ValueList values = {
      CefV8Value::CreateInt(0),
      CefV8Value::CreateInt(frame->width),
      CefV8Value::CreateInt(frame->height),
      CefV8Value::CreateInt(frame->yStride),
      CefV8Value::CreateInt(frame->uStride),
      CefV8Value::CreateInt(frame->vStride),
      cef_v8value_create_array_buffer2(frame->y.get(), frame->YSize()),
      cef_v8value_create_array_buffer2(frame->u.get(), frame->USize()),
      cef_v8value_create_array_buffer2(frame->v.get(), frame->VSize()),
      CefV8Value::CreateInt(frame->frameValue),
  };
  ctx->Exit();
  frame_cache_.SetBusy(false);
  invokeJSCallback("onReceivedVideoCaptureData", values);
}

// ---- device lists ----

DevBridge::DeviceList& DevBridge::List(ListKind kind) {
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
  DeviceList found;
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager && manager->IsInitialized()) {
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
    List(kind) = found;
  }
  pagehost::PostBridgeFunctionCall(this, callback, [found] {
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(found.size()));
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
  if (!manager || !manager->IsInitialized() || arguments.empty() || !arguments[0]->IsString())
    return CefV8Value::CreateUndefined();
  const std::string id = arguments[0]->GetStringValue().ToString();
  {
    std::lock_guard<std::mutex> hold(lists_mutex_);
    if (!List(kind).count(id))
      return CefV8Value::CreateBool(false);
    if (kind == ListKind::kCapture)
      current_video_device_ = id;
  }
  if (kind == ListKind::kRecording)
    manager->SetRecordingDevice(id.c_str());
  else if (kind == ListKind::kPlayout)
    manager->SetPlayoutDevice(id.c_str());
  return CefV8Value::CreateUndefined();
}

// ---- tarn callbacks (tarn's threads) ----

void DevBridge::OnAudioData(const void* bytes,
                            int samples,
                            int rate,
                            int channels,
                            int bytesPerSample) {
  const int64_t wanted = static_cast<int64_t>(samples) * bytesPerSample;
  const size_t n = bytes && samples > 0 && bytesPerSample > 0 ? static_cast<size_t>(wanted) : 0;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const int level = AudioLevel(data, n);
  PostEvent("onRecordingAudioVolume",
            [level] { return CefV8ValueList{CefV8Value::CreateInt(level)}; });
  tarn::IDeviceManager* manager = device_manager_.load();
  if (play_state_ != kPlaying || !manager)
    return;
  std::shared_ptr<std::vector<uint8_t>> oldest;
  {
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.push_back(std::make_shared<std::vector<uint8_t>>(data, data + n));
    if (echo_queue_.size() >= kEchoDepth) {
      oldest = echo_queue_.front();
      echo_queue_.pop_front();
    }
  }
  // No sample size means nothing that can be replayed.
  if (oldest && bytesPerSample > 0) {
    manager->PlayPcm(oldest->data(), channels, static_cast<int>(oldest->size() / bytesPerSample),
                     bytesPerSample, rate);
  }
  PostEvent("onPlayingAudioVolume",
            [level] { return CefV8ValueList{CefV8Value::CreateInt(level)}; });
}

void DevBridge::OnVideoFrame(int first,
                             const uint8_t* y,
                             const uint8_t* u,
                             const uint8_t* v,
                             int strideY,
                             int strideU,
                             int strideV,
                             int width,
                             int height,
                             int32_t frameValue) {
  if (!frame_cache_.PutFrame(y, u, v, strideY, strideU, strideV, width, height, frameValue))
    return;
  if (CefCurrentlyOn(TID_RENDERER)) {
    DeliverFrame();
    return;
  }
  CefRefPtr<DevBridge> self(this);
  CefPostTask(TID_RENDERER, [self] { self->DeliverFrame(); });
}

void DevBridge::OnDeviceError() {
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

void DevBridge::OnPlayProgress(int32_t ms) {
  if (echo_running_)
    return;
  CefRefPtr<DevBridge> self(this);
  if (ms % 1000 == 0) {
    const int seconds = ms / 1000;
    CefPostTask(TID_RENDERER, [self, seconds] {
      if (self->play_progress_callback_) {
        pagehost::CallPageFunction(self->context(), self->play_progress_callback_,
                                   {CefV8Value::CreateInt(seconds), CefV8Value::CreateInt(4)});
      }
    });
  } else if (ms > 4300) {
    PostToLoop([](CefRefPtr<DevBridge> self) { self->StopPlayTask(); });
  }
}

CefRefPtr<BaseBridge> MakeDevBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<DevBridge> bridge(new DevBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge;
}
