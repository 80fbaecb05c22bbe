// UpdateAgent: the one object behind patchagent's exports. It joins the launch half
// (WorkerLauncher: copy and start the update worker) and the queue half (WorkerChannel:
// the two queues and the receive thread), answers the worker's heartbeats, follows its
// hello and leaving, and turns every other event into a callback call. The exports
// create and destroy it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "pc-update/patchagent.h"
#include "pc-update/update_config.h"
#include "pc-update/worker_channel.h"
#include "pc-update/worker_launcher.h"
#include "platform/upkeep_wire/worker_message.h"

class UpdateAgent {
 public:
  // Callback 1's text when the worker ends without having said it is leaving (killed,
  // crashed or failed); the update driver shows it as an update error.
  static constexpr const char kWorkerEndedText[] = "update worker ended unexpectedly";

  UpdateAgent(void* user_data, UpdateEventCallback callback);
  ~UpdateAgent();
  UpdateAgent(const UpdateAgent&) = delete;
  UpdateAgent& operator=(const UpdateAgent&) = delete;

  int32_t Init(const char* config_text);
  int32_t Execute(int32_t type, const char* text);
  bool IsWorking();
  // Stops the receive thread, removes the queues and lets go of the worker (which keeps
  // running).
  void Release();

  // True on a thread that is inside this library's callback right now.
  static bool InsideCallback();

 private:
  void Report(int32_t code, const std::string& text);

  // Starts the worker for a download unless one runs. A worker that ran before may
  // have left its traces on the queues, so they are made afresh before a new one starts.
  bool EnsureWorker();
  bool OpenChannel();

  // Receive-thread handlers.
  void Dispatch(const WorkerMessage& message);
  void CheckWorkerEnded();
  void OnPayloadError(const char* handler, uint32_t kind, bool exit_worker);
  void OnHeartbeat();
  void OnHello(uint32_t pid);
  // The exit command, only while the worker runs.
  void SendExitUpdate();

  bool inited_ = false;
  bool initializing_ = false;
  UpdateInitConfig config_;

  // Serialises worker starts with the queue re-creation that precedes them.
  std::mutex start_mutex_;
  WorkerLauncher launcher_;
  WorkerChannel channel_;

  void* user_data_;
  UpdateEventCallback callback_;
};
