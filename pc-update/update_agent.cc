#include "pc-update/update_agent.h"

#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>

#include "platform/os/process.h"

namespace {

// Depth of callback calls on this thread, so that ReleaseSdk from inside the callback can
// be refused instead of joining the thread it runs on.
thread_local int g_callback_depth = 0;

// ExcuteWork types and the worker commands they send.
struct WorkType {
  int32_t type;
  uint32_t command;
  bool text_required;
  bool text_allowed;
};

const WorkType kWorkTypes[] = {
    {9, kCommandExitUpdate, false, false},    {10, kCommandStartDownload, false, false},
    {11, kCommandStopDownload, false, false}, {12, kCommandText, true, true},
    {13, kCommandInstall, false, true},       {14, kCommandInstallNoRun, false, true},
    {15, kCommandInstallAndRun, false, true},
};

}  // namespace

UpdateAgent::UpdateAgent(void* user_data, UpdateEventCallback callback)
    : user_data_(user_data), callback_(callback) {}

UpdateAgent::~UpdateAgent() {
  Release();
}

bool UpdateAgent::InsideCallback() {
  return g_callback_depth > 0;
}

void UpdateAgent::Report(int32_t code, const std::string& text) {
  if (!callback_)
    return;
  ++g_callback_depth;
  callback_(user_data_, code, text.c_str());
  --g_callback_depth;
}

int32_t UpdateAgent::Init(const char* config_text) {
  if (inited_)
    return 0;
  // A callback made during this call that calls InitSdk again must not start a second
  // set of queues and threads.
  if (initializing_)
    return -1;
  initializing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{initializing_};

  if (!ReadUpdateConfig(config_text, &config_))
    return -1;
  if (!config_.Silent() && !CreateQueues()) {
    Report(EVENT_SDK_LOG, "message queue create failed");
    return -4;
  }
  int copied = CopyWorker();
  if (copied != 0)
    return copied - 100;
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    if (!StartWorkerLocked())
      return -5;
  }
  if (!config_.Silent()) {
    stop_ = false;
    receive_thread_ = std::thread(&UpdateAgent::ReceiveLoop, this);
  }
  inited_ = true;
  return 0;
}

int32_t UpdateAgent::Execute(int32_t type, const char* text) {
  if (!inited_)
    return -10;
  const WorkType* work = nullptr;
  for (const WorkType& candidate : kWorkTypes) {
    if (candidate.type == type)
      work = &candidate;
  }
  if (!work)
    return -4;
  pid_t pid = 0;
  if (type == 10) {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    if (!StartWorkerLocked())
      return 0;
    pid = RunningWorkerPidLocked();
  } else {
    pid = RunningWorkerPid();
  }
  if (pid == 0)
    return 0;
  if (work->text_required && !text)
    return -3;
  SendCommand(static_cast<uint32_t>(pid), work->command, work->text_allowed ? text : nullptr);
  return 0;
}

bool UpdateAgent::IsWorking() {
  return RunningWorkerPid() != 0;
}

void UpdateAgent::Release() {
  stop_ = true;
  if (receive_thread_.joinable())
    receive_thread_.join();
  RemoveQueues();
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    worker_.reset();
  }
  inited_ = false;
  recv_queue_.reset();
  send_queue_.reset();
  config_ = UpdateInitConfig();
}

pid_t UpdateAgent::RunningWorkerPidLocked() {
  if (worker_ && worker_->IsRunning())
    return worker_->pid();
  return 0;
}

pid_t UpdateAgent::RunningWorkerPid() {
  std::lock_guard<std::mutex> lock(worker_mutex_);
  return RunningWorkerPidLocked();
}
