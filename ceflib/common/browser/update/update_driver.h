// UpdateDriver: PageCore's one process-wide object behind the update exports. Commands are
// accepted on any thread; their work runs on the driver's own worker thread, one task at a
// time in arrival order: the version check over HTTP, starting the update agent (patchagent)
// with a configuration built from the version found, and the agent commands. The agent's
// events come back on its receive thread and become calls of the one registered
// PQ::UpdateCallBack. Every log line goes through util::SC under the name "PatchRunner".
//
// Flags: inited (Init .. UnInit), sdk_started (agent start queued .. ReInit), downloading and
// installing (a command the agent accepted .. its result event), checking (a version check
// runs), stop (the worker ends once its queue is empty; set by UnInit, cleared by ReInit).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ceflib/common/browser/update/update_version_info.h"
#include "ceflib/common/browser/update_callback.h"

class UpdateDriver {
 public:
  // The process's driver, made on first use.
  static UpdateDriver& getInstance();

  // A driver of its own (the process uses getInstance; tests make fresh ones).
  UpdateDriver();
  // Performs UnInit first, so the agent is released and the worker joined.
  ~UpdateDriver();
  UpdateDriver(const UpdateDriver&) = delete;
  UpdateDriver& operator=(const UpdateDriver&) = delete;

  // Registers the callback (may be null: then no callback call is made), starts the
  // worker and sets inited. Nothing when already inited.
  void Init(PQ::UpdateCallBack* callback);
  // Queues the agent's release, sets stop and waits for the worker to end.
  void UnInit();
  // Clears sdk_started and stop.
  void ReInit();

  void check_updates(bool manual);
  void start_download();
  void stop_download();
  void start_install();
  void start_install_no_run();
  void start_install_then_run();
  void start_update(bool isInstall);
  void exit_update();

  // One event of the update agent (on the agent's receive thread).
  void OnSdkEvent(int32_t code, const std::string& text);
  // The C callback handed to the agent; |user_data| is the driver.
  static void UpdateEventCallback(void* user_data, int32_t code, const char* text);

  bool IsInited() const { return inited_; }
  PQ::UpdateCallBack* GetCallback() const { return callback_; }
  bool IsSdkStarted() const { return sdk_started_; }
  bool IsDownloading() const { return downloading_; }
  bool IsInstalling() const { return installing_; }
  bool IsChecking() const { return checking_; }
  UpdateVersionInfo GetVersionInfo() const;
  std::string GetIdentity() const;
  const std::string& GetInstanceName() const { return instance_name_; }
  // Whether the worker thread runs, and how many tasks wait for it.
  bool IsWorkerRunning() const { return worker_running_; }
  size_t PendingTaskCount() const;

  // The program path handed to the agent (where the worker installs next to). Empty, the
  // default, is this program (/proc/self/exe); tests run the flow for a program in a
  // temporary install tree.
  static void SetExePathForTesting(const std::string& path);

 private:
  void Post(std::function<void()> task);
  void WorkerLoop();
  void Log(const std::string& text) const;
  // Refuses (with the log text) unless inited and, when asked, sdk_started.
  bool Accepts(bool need_started, const char* refusal) const;
  // Sends one command to the agent and logs the outcome; sets or clears |flag| on success.
  void RunCommand(int32_t type,
                  const char* word,
                  const char* error_prefix,
                  std::atomic<bool>* flag,
                  bool flag_value);

  // version_check.cc
  void CheckVersion();
  // agent_link.cc
  void StartAgent(bool is_install);
  std::string BuildInitConfig(bool is_install) const;
  void OnDownloadProgress(const std::string& text);
  void OnInstallProgress(const std::string& text);
  void OnDownloadResult(const std::string& text);
  void OnInstallResult(const std::string& text);
  void OnWorkerInited(const std::string& text);
  void ExitApp(bool restart, bool reload);

  std::atomic<bool> manual_{false};
  std::atomic<bool> inited_{false};
  std::atomic<bool> sdk_started_{false};
  std::atomic<bool> downloading_{false};
  std::atomic<bool> installing_{false};
  std::atomic<bool> checking_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> worker_running_{false};
  std::atomic<PQ::UpdateCallBack*> callback_{nullptr};

  std::mutex lifecycle_mutex_;  // Init and UnInit against each other
  std::thread worker_;
  mutable std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;

  mutable std::mutex data_mutex_;  // version_info_ and identity_
  UpdateVersionInfo version_info_;
  std::string identity_;
  const std::string instance_name_;
};
