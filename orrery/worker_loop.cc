/*
 * Runs posted tasks on its own threads: each one sits in io_.run(), which returns once the work
 * guard is reset and the queue is empty, or as soon as the context is stopped.
 */
#include "orrery/worker_loop.h"

#include <boost/asio/post.hpp>

namespace orrery {

WorkerLoop::WorkerLoop(const std::string& /*name*/, int threads)
    : strand_(io_), work_(boost::asio::make_work_guard(io_)) {
  for (int i = 0; i < threads; ++i)
    threads_.emplace_back([this] { io_.run(); });
}

WorkerLoop::~WorkerLoop() {
  work_.reset();
  for (std::thread& thread : threads_)
    thread.join();
}

void WorkerLoop::Stop() {
  io_.stop();
  for (std::thread& thread : threads_)
    thread.join();
  // Leaves the destructor no thread to join a second time.
  threads_.clear();
}

void WorkerLoop::Post(std::function<void()> task, int mode) {
  if (mode == kPostDirect)
    boost::asio::post(io_, std::move(task));
  else if (mode == kPostStrand)
    boost::asio::post(strand_, std::move(task));
}

}  // namespace orrery
