// girder::EventLoop: a named worker loop. A task queue served by its own worker threads,
// into which any thread can post a parameterless task. Every component that must do
// blocking work off its caller's thread owns one ("db_loop", "sc_loop", ...).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace girder {

class EventLoop {
 public:
  using Task = std::function<void()>;

  // Post modes.
  static constexpr int kDispatch = 1;  // run in place on a worker of this loop, else queue
  static constexpr int kStrand = 2;    // one at a time, in posting order

  // The name is the creator's label only; the loop keeps no copy. Throws std::system_error
  // when a worker thread cannot be created, after stopping and joining those started.
  EventLoop(const std::string& name, const int& thread_count = 1);
  ~EventLoop();

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Hands a task to the loop; never blocks on the task. Unknown modes drop the task, and so
  // is an empty one (it would do nothing). Any callable taking no arguments is accepted and
  // moved into asio's operation as it is, as a plain asio::post does: wrapping it in a
  // `Task` first would add a type-erased call to every task.
  template <typename F>
  void Post(F&& task, const int& mode = kDispatch) {
    if (IsEmpty(task))
      return;
    if (mode == kDispatch)
      asio::dispatch(core_->io, std::forward<F>(task));
    else if (mode == kStrand)
      asio::post(core_->strand, std::forward<F>(task));
  }

  // Stops the loop and destroys it from a detached thread; returns at once. The object
  // must not be used afterwards. Only for loops created with new.
  void Release();

 private:
  // The I/O service and what hangs on it. Each worker thread holds a reference, so a loop
  // destroyed from inside one of its own tasks stays valid until that task has returned.
  struct Core {
    Core();
    asio::io_context io;
    asio::strand<asio::io_context::executor_type> strand;
    asio::executor_work_guard<asio::io_context::executor_type> work;
  };

  void StopAndJoin();

  // True for a callable that tests false (an empty `Task`, a null function pointer).
  template <typename F>
  static bool IsEmpty(const F& task) {
    if constexpr (std::is_constructible_v<bool, const F&>)
      return !static_cast<bool>(task);
    else
      return false;
  }

  std::shared_ptr<Core> core_;
  std::vector<std::thread> threads_;
};

}  // namespace girder
