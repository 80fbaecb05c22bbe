// The browser process's IO thread (TID_IO): one thread of our own running an asio loop.
// QtWebEngine keeps its own IO thread to itself, so scheme handlers, resource handlers and
// the renderer links run here instead.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <asio/io_context.hpp>

namespace cefshim {

class IoThread {
 public:
  IoThread();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  void Start();
  // Runs what is queued, then ends the thread. Tasks posted afterwards are dropped.
  void Stop();

  // False once the thread has stopped.
  bool Post(std::function<void()> task);
  bool PostDelayed(std::function<void()> task, int64_t delay_ms);
  bool IsCurrent() const;
  bool running() const;

  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::thread::id thread_id_;
  std::atomic<bool> accepting_{false};
  bool stopped_ = false;
};

}  // namespace cefshim
