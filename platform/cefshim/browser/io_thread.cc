/*
 * Queues tasks to one thread running an asio loop, which starts at most once: after Stop, Start
 * does nothing and posts return false.
 */
#include "browser/io_thread.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace cefshim {

IoThread::IoThread() = default;

IoThread::~IoThread() {
  Stop();
}

void IoThread::Start() {
  if (thread_.joinable() || stopped_)
    return;
  // Without this guard, run() would return as soon as it had no work left.
  work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      context_.get_executor());
  thread_ = std::thread([this] { context_.run(); });
  thread_id_ = thread_.get_id();
  accepting_ = true;
}

void IoThread::Stop() {
  if (!thread_.joinable())
    return;
  accepting_ = false;
  work_.reset();
  // Queued behind the tasks already posted, so those run first; delayed tasks still waiting are
  // dropped, not waited out.
  asio::post(context_, [this] { context_.stop(); });
  thread_.join();
  stopped_ = true;
}

bool IoThread::running() const {
  return accepting_.load();
}

bool IoThread::Post(std::function<void()> task) {
  if (!running())
    return false;
  asio::post(context_, std::move(task));
  return true;
}

bool IoThread::PostDelayed(std::function<void()> task, int64_t delay_ms) {
  if (!running())
    return false;
  auto timer = std::make_shared<asio::steady_timer>(context_);
  timer->expires_after(std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms));
  // The handler owns the timer: destroying it earlier would cancel the wait.
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec)
      task();
  });
  return true;
}

bool IoThread::IsCurrent() const {
  return std::this_thread::get_id() == thread_id_;
}

}  // namespace cefshim
