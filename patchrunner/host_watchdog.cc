#include "patchrunner/host_watchdog.h"

#include <unistd.h>

#include "base/os/process_watch.h"

HostWatchdog::HostWatchdog(std::unique_ptr<plat::ProcessWatch> host) : host_(std::move(host)) {
  if (host_)
    thread_ = std::thread(&HostWatchdog::Watch, this);
}

HostWatchdog::~HostWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void HostWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (stop_changed_.wait_for(lock, kPollInterval, [this] { return stop_; }))
      return;
    if (host_->IsRunning())
      continue;
    // The host is gone: the worker's loop sees it too and leaves within one receive wait,
    // unless it is stuck on a queue lock the host died holding.
    if (stop_changed_.wait_for(lock, kGrace, [this] { return stop_; }))
      return;
    _exit(0);
  }
}
