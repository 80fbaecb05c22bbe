/*
 * Opens the watch once and latches the parent's end: once gone_ is true it stays true and watch_,
 * null after a failed open, is not used.
 */
#include "extension/parent_watch.h"

#include "base/os/process_watch.h"

ParentWatch::ParentWatch(pid_t parent_pid) : pid_(parent_pid) {
  if (pid_ <= 0)
    return;
  int error = 0;
  watch_ = plat::ProcessWatch::Open(pid_, &error);
  gone_ = !watch_;
}

ParentWatch::~ParentWatch() = default;

bool ParentWatch::IsRunning() {
  if (pid_ <= 0)
    return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!gone_ && !watch_->IsRunning())
    gone_ = true;
  return !gone_;
}
