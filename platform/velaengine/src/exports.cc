// The library's exported functions: engine creation and destruction, observers, device
// managers, and the loopback test hooks. No exception leaves the library.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/velaengine/src/failure_switch.h"
#include "platform/velaengine/src/loopback_engine.h"
#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

// The mutex guards every other field. The map is keyed by the raw pointer callers hold, so a
// pointer they pass in is looked up before it is used, and an already destroyed one is simply not
// found.
struct Registry {
  std::mutex mutex;
  std::map<velartc::IVelaRtcEngine*, std::shared_ptr<vela::LoopbackEngine>> engines;
  int envMode = 0;
  std::string logContext[4];
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: engines may outlive main
  return *r;
}

// Returns a shared reference, so an engine that another thread destroys during a call stays
// allocated until that call ends. The registry lock is released on return and is not held while
// the engine works.
std::shared_ptr<vela::LoopbackEngine> Find(velartc::IVelaRtcEngine* engine) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto it = registry().engines.find(engine);
  return it == registry().engines.end() ? nullptr : it->second;
}

// R is deduced from onError alone and the body's result is converted to it, which is why
// CreateVelaRtcEngine passes a typed null pointer: a bare nullptr would make R std::nullptr_t.
template <typename F, typename R>
R Guarded(F body, R onError) {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

}  // namespace

extern "C" {

// Each call replaces all four texts, storing a null one as empty, so a caller cannot update one
// and keep the rest.
VELA_API void VelaSetLogReportContext(const char* app,
                                      const char* reportDeviceId,
                                      const char* aid,
                                      const char* appAgain) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  const char* values[4] = {app, reportDeviceId, aid, appAgain};
  for (int i = 0; i < 4; ++i)
    registry().logContext[i] = values[i] ? values[i] : "";
}

// Takes 0 to 2; 3 answers -2 and leaves the earlier mode. The mode is read when an engine is
// created, so a change here reaches only those created later.
VELA_API int SetEnvironmentMode(int mode) {
  if (mode < 0 || mode > 2)
    return -2;
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().envMode = mode;
  return 0;
}

VELA_API velartc::IVelaRtcEngine* CreateVelaRtcEngine(
    const char* appId,
    velartc::IVelaRtcEngineEventHandler* handler) {
  if (vela::ForcedFailure("create") != 0)
    return nullptr;
  return Guarded(
      [&]() -> velartc::IVelaRtcEngine* {
        int envMode;
        {
          std::lock_guard<std::mutex> lock(registry().mutex);
          envMode = registry().envMode;
        }
        auto engine = std::make_shared<vela::LoopbackEngine>(
            appId ? appId : "", handler, envMode, vela::LoopbackSettings::FromEnvironment());
        // Started before it is registered: if Start throws, the engine is released, the map is
        // untouched and the caller gets null.
        engine->Start();
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().engines[engine.get()] = engine;
        return engine.get();
      },
      static_cast<velartc::IVelaRtcEngine*>(nullptr));
}

// Removing the entry first makes a second destroy of the same pointer do nothing. Shutdown runs
// after the lock is released, so calls on other engines need not wait for it.
VELA_API void DestroyVelaRtcEngine(velartc::IVelaRtcEngine* engine) {
  std::shared_ptr<vela::LoopbackEngine> found;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().engines.find(engine);
    if (it == registry().engines.end())
      return;
    found = std::move(it->second);
    registry().engines.erase(it);
  }
  found->Shutdown();
}

VELA_API int VelaRegisterVideoFrameObserver(velartc::IVelaRtcEngine* engine,
                                            velartc::IVideoFrameObserver* observer) {
  auto found = Find(engine);
  if (!found)
    return -1;
  found->SetVideoObserver(observer);
  return 0;
}

VELA_API int VelaRegisterAudioFrameObserver(velartc::IVelaRtcEngine* engine,
                                            velartc::IAudioFrameObserver* observer) {
  auto found = Find(engine);
  if (!found)
    return -1;
  found->SetAudioObserver(observer);
  return 0;
}

VELA_API velartc::IAudioDeviceManager* VelaGetAudioDeviceManager(velartc::IVelaRtcEngine* engine) {
  auto found = Find(engine);
  if (!found || vela::ForcedFailure("audioDeviceManager") != 0)
    return nullptr;
  return vela::NewAudioDeviceManager(found->devices());
}

VELA_API velartc::IVideoDeviceManager* VelaGetVideoDeviceManager(velartc::IVelaRtcEngine* engine) {
  auto found = Find(engine);
  if (!found || vela::ForcedFailure("videoDeviceManager") != 0)
    return nullptr;
  return vela::NewVideoDeviceManager(found->devices());
}

// -2 covers an unknown engine, a null name and an exception in Inject; any other code comes from
// Inject itself.
VELA_API int VelaLoopback_InjectEvent(velartc::IVelaRtcEngine* engine,
                                      const char* name,
                                      const char* json) {
  auto found = Find(engine);
  if (!found || !name)
    return -2;
  return Guarded([&] { return found->Inject(name, json ? json : ""); }, -2);
}

VELA_API void VelaLoopback_SetFailure(const char* op, int code) {
  if (op)
    vela::SetForcedFailure(op, code);
}

VELA_API int VelaLoopback_PushLocalFrame(velartc::IVelaRtcEngine* engine,
                                         const velartc::VideoFrame* frame) {
  auto found = Find(engine);
  if (!found)
    return -2;
  return Guarded([&] { return found->PushLocalFrame(frame); }, -2);
}

VELA_API int VelaLoopback_WaitIdle(velartc::IVelaRtcEngine* engine, int timeoutMs) {
  auto found = Find(engine);
  if (!found)
    return -1;
  return found->WaitIdle(timeoutMs);
}

// Returns the log's full length without the terminator, however much was copied, so a caller can
// pass a null buffer to learn the size. A 10-byte log with size 5 copies 4 bytes, ends them with a
// zero byte and returns 10.
VELA_API int VelaLoopback_CallLog(velartc::IVelaRtcEngine* engine, char* buffer, int size) {
  auto found = Find(engine);
  if (!found)
    return -1;
  std::string text = Guarded([&] { return found->CallLogText(); }, std::string());
  if (buffer && size > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // extern "C"
