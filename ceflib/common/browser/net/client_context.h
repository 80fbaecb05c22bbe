// client::ClientContext: the browser process's one context for the device's identity towards
// the service and for the network engine of the custom-scheme path. Made on first use
// (CreateClientContext): it loads the stored device identity, starts the browser log and
// the old-log clean-up, registers the device and checks for an application alert when
// asked, stores the identity it is given in device_config.json, makes and starts the
// network engine for the first custom-scheme request, sends monitoring batches and the
// start-time report of the first lesson page.
//
// Threads: registration, alerts, batches and the start-time marks on the browser's UI
// thread (their requests complete there); GetEngine on the engine's IO thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cronetkit/cronet_c.h"

namespace girder {
class EventLoop;
}

namespace client {

class ClientContext {
 public:
  // The process-wide context; the first call runs CreateClientContext.
  static ClientContext* Get();
  virtual ~ClientContext();

  int64_t GetDeviceId() const { return device_id_; }
  int64_t GetInstallId() const { return install_id_; }
  bool HasSystemProxy() const { return has_system_proxy_; }
  void SetHasSystemProxy(bool has_proxy) { has_system_proxy_ = has_proxy; }
  // The moment the browser engine's start began (milliseconds since 1970).
  void SetBrowserStartTime(int64_t ms) { browser_start_time_ = ms; }

  // Device identity.
  void LoadDeviceConfig();
  // POSTs the registration to config "device_host" (nothing without a host).
  void RegisterDevice();
  void OnRequestCompletion(int32_t error_code, const std::string& body);
  void CheckAppAlert();
  void OnActiveCompletion(int32_t error_code, const std::string& body);
  std::string BuildRegisterBody() const;
  std::string BuildAlertBody() const;

  // IO thread: the network engine, made and started on the first call.
  Cronet_EnginePtr GetEngine();

  // Monitoring batches to config "vesper_host" (nothing without a host).
  void PostBatchLog(const std::string& body);
  void ReportFirstWebInitLoad(uint64_t delta);
  void ReportFirstWebTiming(int64_t now);
  // Start-time marks, each acting once: the load start (reported at once as the init
  // load), the main page's on-load time, a failed main page (no timing report), a renderer
  // that ended abnormally (nothing more recorded or reported).
  void SetFirstWebInitTime(int64_t now);
  void SetLoadStartTime(int64_t now);
  void MarkLoadFailed();
  void StopStartTimeReports();

 protected:
  ClientContext();

 private:
  friend void CreateClientContext();

  int64_t device_id_ = 0;
  int64_t install_id_ = 0;
  std::atomic<int> alert_failures_{0};
  std::atomic<int> register_failures_{0};
  Cronet_EnginePtr engine_ = nullptr;
  // Set with the engine: shuts it down. The engine's code lives with the custom-scheme
  // path, so the common library that reports batches does not link the network library.
  std::function<void()> release_engine_;
  bool has_system_proxy_ = false;
  int64_t browser_start_time_ = 0;
  int64_t load_start_time_ = 0;
  bool load_start_recorded_ = false;
  int64_t on_load_time_ = 0;
  bool on_load_recorded_ = false;
  bool first_web_reported_ = false;
  // Deletes old log folders off the UI thread; joined with the context.
  std::unique_ptr<girder::EventLoop> log_cleanup_loop_;
};

// Makes the process-wide context once (later calls do nothing).
void CreateClientContext();

}  // namespace client
