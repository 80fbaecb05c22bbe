/*
 * Runs one update worker for a host: commands go out to it over a queue, and its messages come
 * back as callback calls. Init has to succeed before Execute does any work. Execute turns a public
 * work type into a worker command and starts a missing worker only for a download. In the other
 * direction the channel hands messages to Dispatch and calls CheckWorkerEnded, which reports a
 * worker that ended without leaving in order. A silent config opens no queues.
 */
#include "pc-update/update_agent.h"

#include <algorithm>

namespace {

// Depth of callback calls on this thread, so that ReleaseSdk from inside the callback can
// be refused instead of joining the thread it runs on.
thread_local int g_callback_depth = 0;

// ExcuteWork types and the worker commands they send.
struct WorkType {
  int32_t type;
  uint32_t command;
  // A null text is refused with -3 where text is required. Text given to a type that does not
  // allow it is dropped without an error.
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
    : launcher_([this](const std::string& text) { Report(EVENT_SDK_LOG, text); }),
      user_data_(user_data),
      callback_(callback) {}

UpdateAgent::~UpdateAgent() {
  Release();
}

bool UpdateAgent::InsideCallback() {
  return g_callback_depth > 0;
}

void UpdateAgent::Report(int32_t code, const std::string& text) {
  if (!callback_)
    return;
  // A counter and not a flag, since a callback may call into the agent and cause another report:
  // the depth then goes 1, 2, 1, 0 and stays above zero until the outer call returns.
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
  // Clears the flag on every return path, so a failed Init can be tried again.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{initializing_};

  if (!ReadUpdateConfig(config_text, &config_))
    return -1;
  std::replace(config_.exe_path.begin(), config_.exe_path.end(), '\\', '/');
  // The queues are made before the worker starts, so that its hello has somewhere to arrive.
  if (!config_.Silent() && !OpenChannel()) {
    Report(EVENT_SDK_LOG, "message queue create failed");
    return -4;
  }
  int copied = launcher_.CopyWorker(config_);
  if (copied != 0) {
    channel_.Close();
    // Shifted by 100 to keep copy failures apart from the other codes: a copy result of -2 comes
    // out as -102.
    return copied - 100;
  }
  if (!launcher_.Start(config_)) {
    channel_.Close();
    return -5;
  }
  inited_ = true;
  return 0;
}

bool UpdateAgent::OpenChannel() {
  if (!channel_.Create(config_.identity))
    return false;
  channel_.Start([this](const WorkerMessage& message) { Dispatch(message); },
                 [this](int32_t code, const std::string& text) { Report(code, text); },
                 [this] { CheckWorkerEnded(); });
  return true;
}

bool UpdateAgent::EnsureWorker() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  // Checked under the lock, so that of two threads asking for a download the second finds the
  // worker the first one started.
  if (launcher_.RunningPid() != 0)
    return true;
  // The worker that ran before may have died inside a queue call, still counted as a
  // waiter or holding the queue's lock; the next worker gets clean queues.
  if (!config_.Silent() && launcher_.EverStarted()) {
    // An unexpected end is reported before a new worker takes the old one's place.
    CheckWorkerEnded();
    if (!OpenChannel()) {
      Report(EVENT_SDK_LOG, "message queue create failed");
      return false;
    }
  }
  return launcher_.Start(config_);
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
  // A worker that cannot be started also yields 0, so callers learn of a failed start from events
  // or IsWorking and not from this value.
  if (type == 10 && !EnsureWorker())
    return 0;
  pid_t pid = launcher_.RunningPid();
  if (pid == 0)
    return 0;
  // This comes after the worker check, so type 12 with a null text gives -3 while a worker runs
  // and 0 when none does.
  if (work->text_required && !text)
    return -3;
  channel_.Send(static_cast<uint32_t>(pid), work->command, work->text_allowed ? text : nullptr);
  return 0;
}

bool UpdateAgent::IsWorking() {
  return launcher_.RunningPid() != 0;
}

void UpdateAgent::Release() {
  // The channel goes first because its receive thread runs handlers that use launcher_.
  channel_.Close();
  launcher_.Release();
  inited_ = false;
  config_ = UpdateInitConfig();
}

void UpdateAgent::SendExitUpdate() {
  pid_t pid = launcher_.RunningPid();
  if (pid != 0)
    channel_.Send(static_cast<uint32_t>(pid), kCommandExitUpdate, nullptr);
}

void UpdateAgent::CheckWorkerEnded() {
  bool orderly = true;
  if (launcher_.TakeEnded(&orderly) && !orderly)
    Report(EVENT_UPDATE_ERROR, kWorkerEndedText);
}

// The mismatch is logged in each case. The worker is told to exit for progress and result events,
// but not for a log event. A failing send is swallowed here so that it cannot escape into the
// receive thread.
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
  // Events that carry text are matched by table and checked for their payload kind; the rest fall
  // through to the switch, where unknown codes are ignored.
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
      launcher_.ForgetIf(message.sender_pid);
      break;
    default:
      break;
  }
}

void UpdateAgent::OnHeartbeat() {
  pid_t pid = launcher_.RunningPid();
  if (pid == 0) {
    Report(EVENT_SDK_LOG, "heart beat stop worker not working");
    return;
  }
  try {
    channel_.Send(static_cast<uint32_t>(pid), kCommandHeartbeat, nullptr);
  } catch (const std::exception&) {
    // A failed send is turned into an event, so that the exception does not leave the handler.
    Report(EVENT_MSG_ERROR, "message queue exception heart beat");
  }
}

void UpdateAgent::OnHello(uint32_t pid) {
  // Only the worker this agent started may announce itself; anyone else who can write
  // the queue is not allowed to replace (and so end) it.
  if (launcher_.IsOwnWorker(pid))
    Report(EVENT_WORKER_INITED, "");
  else
    Report(EVENT_SDK_LOG, "worker hello from unknown process " + std::to_string(pid));
}
