/*
 * Turns update commands from any thread into closures that one worker thread runs in order. A
 * command is first accepted or refused on the caller's thread by the lifecycle flags, then queued;
 * the worker makes the agent call and records the outcome in the atomic flags. Init has to come
 * first, and the download, install and exit commands also need an earlier start_update. After
 * UnInit, ReInit must clear the stop flag before another Init, or the new worker ends as soon as
 * its queue is empty.
 */
#include "ceflib/common/browser/update/update_driver.h"

#include <chrono>

#include "ceflib/common/config.h"
#include "ceflib/common/util/events.h"
#include "pc-update/patchagent.h"

namespace {

// Suffixes of the update identity (until an agent start replaces it) and of the update
// instance name.
constexpr char kIdentitySuffix[] = ".{14708149-FFB5-49F8-A607-DD0F18EF43F7}";
constexpr char kInstanceSuffix[] = ".{28B8E400-3BCC-49CA-AE0E-52E7EB310482}";

// The idle worker looks at its queue this often.
constexpr auto kIdlePoll = std::chrono::milliseconds(20);

}  // namespace

UpdateDriver& UpdateDriver::getInstance() {
  static UpdateDriver driver;
  return driver;
}

UpdateDriver::UpdateDriver()
    : identity_(util::GetAppNameIdRaw() + kIdentitySuffix),
      instance_name_(util::GetAppNameIdRaw() + kInstanceSuffix) {}

// UnInit may return early or skip its join, so the thread is checked again here: destroying a
// joinable std::thread terminates the process.
UpdateDriver::~UpdateDriver() {
  UnInit();
  if (worker_.joinable())
    worker_.join();
}

void UpdateDriver::Log(const std::string& text) const {
  util::SCString("PatchRunner", text);
}

// A second call returns silently and keeps the first callback. UpdateCallbackImpl::Register
// therefore compares GetCallback with itself afterwards to learn whether it was taken.
void UpdateDriver::Init(PQ::UpdateCallBack* callback) {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (inited_)
    return;
  Log("AutoUpdate init");
  callback_ = callback;
  // A worker that ended after an earlier UnInit is joined before the next one starts.
  if (worker_.joinable())
    worker_.join();
  // Set before the thread exists; set afterwards, it could overwrite the false that a quickly
  // ending worker had already stored.
  worker_running_ = true;
  worker_ = std::thread([this] {
    WorkerLoop();
    worker_running_ = false;
  });
  inited_ = true;
}

// Dropping inited_ first makes Accepts refuse new commands while the shutdown proceeds.
void UpdateDriver::UnInit() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (!inited_)
    return;
  Log("AutoUpdate uninit");
  inited_ = false;
  // Clearing the flags in a task, not here, puts it behind commands already queued, which could
  // set them again. The release is posted before stop_ is set, since an idle worker may end once
  // it sees stop_.
  Post([this] {
    downloading_ = false;
    installing_ = false;
    checking_ = false;
    ReleaseSdk();
  });
  stop_ = true;
  // Waiting for the worker from its own thread would never end; it ends by itself there.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
    worker_.join();
}

void UpdateDriver::ReInit() {
  sdk_started_ = false;
  stop_ = false;
}

// Nothing wakes the worker, so a task posted while it sleeps waits up to about one kIdlePoll.
void UpdateDriver::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
}

void UpdateDriver::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock ends before the task runs, so other threads, and the task itself, can call Post
      // meanwhile.
      std::lock_guard<std::mutex> lock(tasks_mutex_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (task) {
      task();
      continue;
    }
    if (stop_)
      return;
    std::this_thread::sleep_for(kIdlePoll);
  }
}

size_t UpdateDriver::PendingTaskCount() const {
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  return tasks_.size();
}

// sdk_started_ turns true when the agent start is queued, so a start_download right after
// start_update is accepted and runs behind StartAgent.
bool UpdateDriver::Accepts(bool need_started, const char* refusal) const {
  if (inited_ && (!need_started || sdk_started_))
    return true;
  Log(refusal);
  return false;
}

// Zero is success. On any other result the flag keeps its old value, so a refused stop leaves
// downloading_ true.
void UpdateDriver::RunCommand(int32_t type,
                              const char* word,
                              const char* error_prefix,
                              std::atomic<bool>* flag,
                              bool flag_value) {
  const int32_t result = ExcuteWork(type, nullptr);
  if (result != 0) {
    Log(error_prefix + std::to_string(result));
    return;
  }
  Log(word);
  if (flag)
    *flag = flag_value;
}

void UpdateDriver::check_updates(bool manual) {
  if (!Accepts(false, "check_updates: not inited"))
    return;
  manual_ = manual;
  Post([this] { CheckVersion(); });
}

void UpdateDriver::start_download() {
  if (!Accepts(true, "start_download: update not inited"))
    return;
  Post([this] {
    RunCommand(10, "start_download", "EVENT_START_DOWNLOAD error:", &downloading_, true);
  });
}

void UpdateDriver::stop_download() {
  if (!Accepts(true, "stop_download: update not inited"))
    return;
  // Tested when the task runs, not when it is called: after start_download and stop_download in
  // quick succession, the flag is set only once the first task has run.
  Post([this] {
    if (!downloading_)
      return;
    RunCommand(11, "stop_download", "EVENT_STOP_DOWNLOAD: error:", &downloading_, false);
  });
}

void UpdateDriver::start_install() {
  if (!Accepts(true, "start_install: update not inited"))
    return;
  Post([this] { RunCommand(13, "start_install", "EVENT_INSTALL: error:", &installing_, true); });
}

void UpdateDriver::start_install_no_run() {
  if (!Accepts(true, "start_install_no_run: update not inited"))
    return;
  Post([this] {
    RunCommand(14, "start_install_no_run", "EVENT_INSTALL_NO_RUN: error:", &installing_, true);
  });
}

void UpdateDriver::start_install_then_run() {
  if (!Accepts(true, "start_install_then_run: update not inited"))
    return;
  Post([this] {
    RunCommand(15, "start_install_then_run", "EVENT_INSTALL_THEN_RUN: error:", &installing_, true);
  });
}

void UpdateDriver::start_update(bool isInstall) {
  if (!Accepts(false, "start_update: update not inited"))
    return;
  if (sdk_started_) {
    Log("_helper has inited,return");
    return;
  }
  Post([this, isInstall] { StartAgent(isInstall); });
  Log("_helper inited");
  sdk_started_ = true;
}

void UpdateDriver::exit_update() {
  if (!Accepts(true, "exit_update: update not inited"))
    return;
  // The flags are cleared whatever the agent answers, hence the null flag passed to RunCommand.
  Post([this] {
    downloading_ = false;
    installing_ = false;
    checking_ = false;
    RunCommand(9, "exit_update", "EVENT_APP_EXIT: error:", nullptr, false);
  });
}

// Returns a copy, so the caller can use the strings after the lock is gone.
UpdateVersionInfo UpdateDriver::GetVersionInfo() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return version_info_;
}

std::string UpdateDriver::GetIdentity() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return identity_;
}
