// WorkerLoop: an asio io_context run by a fixed number of threads, kept alive by a work
// guard while its queue is empty. HandHelper owns one with a single thread, so its tasks run
// one at a time in the order posted. Post may be called from any thread.
#ifndef ORRERY_WORKER_LOOP_H_
#define ORRERY_WORKER_LOOP_H_

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>

namespace orrery {

class WorkerLoop {
 public:
  // Post modes: straight onto the io_context, or through the strand.
  static constexpr int kPostDirect = 1;
  static constexpr int kPostStrand = 2;

  // The name is accepted for the callers' benefit; threads are not named.
  WorkerLoop(const std::string& name, int threads);
  // Lets queued tasks finish, then joins the threads.
  ~WorkerLoop();
  WorkerLoop(const WorkerLoop&) = delete;
  WorkerLoop& operator=(const WorkerLoop&) = delete;

  // Mode 1 posts to the io_context, 2 through the strand; any other mode drops the task.
  void Post(std::function<void()> task, int mode);
  // Lets the running task finish, drops the queued ones and joins the threads; later posts
  // are kept but never run. Not from a worker thread.
  void Stop();

 private:
  boost::asio::io_context io_;
  boost::asio::io_context::strand strand_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace orrery

#endif  // ORRERY_WORKER_LOOP_H_
