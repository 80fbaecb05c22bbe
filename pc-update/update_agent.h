// UpdateAgent: the one object behind patchagent's exports. It copies and starts the update
// worker, owns the two message queues to it and the receive thread that turns the
// worker's events into callback calls. The exports create and destroy it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc-update/patchagent.h"
#include "pc-update/update_config.h"
#include "pc-update/worker_message.h"

#include <boost/interprocess/interprocess_fwd.hpp>

namespace plat {
class Process;
}

class UpdateAgent {
 public:
  using MessageQueue = boost::interprocess::message_queue;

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

  // Message channel (worker_channel.cc).
  bool CreateQueues();
  void RemoveQueues();
  void ReceiveLoop();
  void Dispatch(const WorkerMessage& message);
  void OnPayloadError(const char* handler, uint32_t kind, bool exit_worker);
  void OnHeartbeat();
  void OnHello(uint32_t pid);
  void OnGone(uint32_t pid);
  // Puts one command on the send queue without waiting; a full queue drops it.
  void SendCommand(uint32_t destination_pid, uint32_t code, const char* text);
  // The exit command, only while the worker runs.
  void SendExitUpdate();

  // Worker copy and start (worker_launch.cc).
  int CopyWorker();
  bool StartWorkerLocked();
  std::vector<std::string> WorkerArguments() const;
  std::string WorkerProgram() const;
  // The worker's pid while it runs; 0 otherwise.
  pid_t RunningWorkerPidLocked();
  pid_t RunningWorkerPid();

  bool inited_ = false;
  bool initializing_ = false;
  UpdateInitConfig config_;
  std::string worker_digest_;

  std::mutex worker_mutex_;
  std::shared_ptr<plat::Process> worker_;

  std::atomic<bool> stop_{false};
  std::thread receive_thread_;
  std::unique_ptr<MessageQueue> recv_queue_;
  std::unique_ptr<MessageQueue> send_queue_;
  std::string recv_name_;
  std::string send_name_;

  void* user_data_;
  UpdateEventCallback callback_;
};
