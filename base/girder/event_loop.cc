#include "base/girder/event_loop.h"

#include <cstdio>

namespace girder {

EventLoop::Core::Core() : io(), strand(asio::make_strand(io)), work(asio::make_work_guard(io)) {}

EventLoop::EventLoop(const std::string& /*name*/, const int& thread_count)
    : core_(std::make_shared<Core>()) {
  int count = thread_count < 1 ? 1 : thread_count;
  threads_.reserve(static_cast<size_t>(count));
  try {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([core = core_] { core->io.run(); });
  } catch (...) {
    // A thread could not be created (task limit, memory): the ones started are stopped and
    // joined, and the caller hears the failure instead of the process ending.
    StopAndJoin();
    core_->work.reset();
    throw;
  }
}

EventLoop::~EventLoop() {
  std::fputs("~EventLoop\n", stderr);
  StopAndJoin();
  core_->work.reset();
}

void EventLoop::StopAndJoin() {
  core_->io.stop();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& t : threads_) {
    if (!t.joinable())
      continue;
    if (t.get_id() == self) {
      // The last owner let go from inside one of our own tasks: joining would wait for
      // ourselves forever. The thread's own reference keeps the service alive until the
      // task returns and the run loop ends.
      t.detach();
      continue;
    }
    std::fputs("Join\n", stderr);
    t.join();
  }
}

void EventLoop::Release() {
  std::fputs("Loop Release\n", stderr);
  core_->io.stop();
  core_->work.reset();
  std::thread([this] {
    StopAndJoin();
    delete this;
  }).detach();
}

}  // namespace girder
