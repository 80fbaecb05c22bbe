// The message channel to the update worker: two queues named after the identity, and the
// receive thread that answers heartbeats, follows the worker's hello and gone events and
// hands every other event to the callback.
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include "pc-update/update_agent.h"
#include "platform/os/process.h"

namespace bip = boost::interprocess;

namespace {

constexpr int kReceivePollMs = 20;

std::unique_ptr<bip::message_queue> CreateQueue(const std::string& name) {
  bip::message_queue::remove(name.c_str());
  // Only this user may write commands or events.
  bip::permissions owner_only(0600);
  return std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), kWorkerQueueCapacity,
                                              kWorkerMessageSize, owner_only);
}

}  // namespace

bool UpdateAgent::CreateQueues() {
  recv_queue_.reset();
  send_queue_.reset();
  send_name_ = config_.identity + "_send";
  recv_name_ = config_.identity + "_recv";
  try {
    send_queue_ = CreateQueue(send_name_);
    recv_queue_ = CreateQueue(recv_name_);
    return true;
  } catch (const std::exception&) {
    send_queue_.reset();
    recv_queue_.reset();
    return false;
  }
}

void UpdateAgent::RemoveQueues() {
  if (!send_name_.empty())
    bip::message_queue::remove(send_name_.c_str());
  if (!recv_name_.empty())
    bip::message_queue::remove(recv_name_.c_str());
}

void UpdateAgent::SendCommand(uint32_t destination_pid, uint32_t code, const char* text) {
  if (!send_queue_)
    return;
  WorkerMessage message = MakeWorkerMessage(destination_pid, static_cast<uint32_t>(getpid()), code);
  if (text)
    SetWorkerMessageText(&message, text, strlen(text));
  send_queue_->try_send(&message, sizeof(message), 0);
}

void UpdateAgent::SendExitUpdate() {
  pid_t pid = RunningWorkerPid();
  if (pid != 0)
    SendCommand(static_cast<uint32_t>(pid), kCommandExitUpdate, nullptr);
}

void UpdateAgent::ReceiveLoop() {
  const uint32_t own_pid = static_cast<uint32_t>(getpid());
  WorkerMessage message;
  while (!stop_) {
    if (!recv_queue_) {
      Report(EVENT_MSG_ERROR, "message_queue_null");
      return;
    }
    size_t received = 0;
    unsigned int priority = 0;
    bool got = false;
    try {
      // A short timed receive: the stop flag is seen at least every 20 ms, and a message
      // is taken as soon as it arrives.
      auto deadline = boost::posix_time::microsec_clock::universal_time() +
                      boost::posix_time::milliseconds(kReceivePollMs);
      got = recv_queue_->timed_receive(&message, sizeof(message), received, priority, deadline);
    } catch (const std::exception&) {
      Report(EVENT_MSG_ERROR, "message queue recv exception");
      return;
    }
    if (!got)
      continue;
    if (received != sizeof(message)) {
      Report(EVENT_SDK_LOG, "message size error");
      continue;
    }
    if (message.destination_pid != own_pid) {
      Report(EVENT_SDK_LOG, "message is not for this process");
      continue;
    }
    Dispatch(message);
  }
}

void UpdateAgent::OnPayloadError(const char* handler, uint32_t kind, bool exit_worker) {
  Report(EVENT_SDK_LOG, std::string(handler) + " Object Type Error: " + std::to_string(kind));
  if (exit_worker) {
    try {
      SendExitUpdate();
    } catch (const std::exception&) {
    }
  }
}

void UpdateAgent::Dispatch(const WorkerMessage& message) {
  struct TextEvent {
    uint32_t event;
    int32_t callback_code;
    const char* handler;
  };
  static const TextEvent kTextEvents[] = {
      {kEventDownloadProgress, EVENT_DOWNLOAD_PROGRESS, "_OnDownloadProgress"},
      {kEventDownloadResult, EVENT_DOWNLOAD_RESULT, "_OnDownloadResult"},
      {kEventInstallProgress, EVENT_INSTALL_PROGRESS, "_OnInstallProgress"},
      {kEventInstallResult, EVENT_INSTALL_RESULT, "_OnInstallResult"},
      {kEventLog, EVENT_SDK_LOG, "_OnWorkerLog"},
  };
  for (const TextEvent& event : kTextEvents) {
    if (message.code != event.event)
      continue;
    if (message.payload_kind == kPayloadText)
      Report(event.callback_code, WorkerMessageText(message));
    else
      OnPayloadError(event.handler, message.payload_kind, message.code != kEventLog);
    return;
  }
  switch (message.code) {
    case kEventRestart:
      Report(EVENT_APP_RESTART, "");
      break;
    case kEventReload:
      Report(EVENT_APP_RELOAD, "");
      break;
    case kEventExit:
      Report(EVENT_APP_EXIT, "");
      break;
    case kEventUpdateError:
      Report(EVENT_UPDATE_ERROR, WorkerMessageText(message));
      break;
    case kEventHeartbeat:
      OnHeartbeat();
      break;
    case kEventHello:
      OnHello(message.sender_pid);
      break;
    case kEventGone:
      OnGone(message.sender_pid);
      break;
    default:
      break;
  }
}

void UpdateAgent::OnHeartbeat() {
  pid_t pid = RunningWorkerPid();
  if (pid == 0) {
    Report(EVENT_SDK_LOG, "heart beat stop worker not working");
    return;
  }
  try {
    SendCommand(static_cast<uint32_t>(pid), kCommandHeartbeat, nullptr);
  } catch (const std::exception&) {
    Report(EVENT_MSG_ERROR, "message queue exception heart beat");
  }
}

void UpdateAgent::OnHello(uint32_t pid) {
  bool ours = false;
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    ours = worker_ && static_cast<uint32_t>(worker_->pid()) == pid;
  }
  // Only the worker this agent started may announce itself; anyone else who can write
  // the queue is not allowed to replace (and so end) it.
  if (ours)
    Report(EVENT_WORKER_INITED, "");
  else
    Report(EVENT_SDK_LOG, "worker hello from unknown process " + std::to_string(pid));
}

void UpdateAgent::OnGone(uint32_t pid) {
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (worker_ && static_cast<uint32_t>(worker_->pid()) == pid)
    worker_.reset();
}
