/*
 * Runs a thread that polls the parent and force-ends the process when the parent is gone and the
 * destructor has not stopped the guard within the grace time.
 */
#include "extension/startup/parent_loss_guard.h"

#include <unistd.h>

#include <cstdio>

#include "extension/parent_watch.h"

namespace {

// How often the guard looks at the parent.
constexpr std::chrono::milliseconds kPollInterval(500);

}  // namespace

ParentLossGuard::ParentLossGuard(std::shared_ptr<ParentWatch> parent,
                                 std::chrono::milliseconds grace,
                                 int exit_code)
    : parent_(std::move(parent)), grace_(grace), exit_code_(exit_code) {
  thread_ = std::thread([this] { Watch(); });
}

ParentLossGuard::~ParentLossGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so Watch cannot miss the wake-up between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ParentLossGuard::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kPollInterval, [this] { return stopping_; })) {
    if (parent_->IsRunning())
      continue;
    // The parent has gone: the normal end has |grace_| to finish.
    if (wake_.wait_for(lock, grace_, [this] { return stopping_; }))
      return;
    fprintf(stderr, "extension: parent gone and the normal end did not finish; exiting\n");
    fflush(stderr);
    // _exit runs no destructors or atexit handlers, so a stuck thread cannot hold it up.
    _exit(exit_code_);
  }
}
