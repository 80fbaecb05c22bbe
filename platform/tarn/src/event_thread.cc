/*
 * Runs posted tasks one at a time on a thread that Post creates on demand. The queue is shared by
 * the object and its thread, so a thread detached in Stop can still drain it after the object is
 * gone. Stop takes both members away, so a later Post begins with a new queue and thread.
 */
#include "platform/tarn/src/event_thread.h"

#include <pthread.h>

#include <utility>

namespace tarn {

EventThread::~EventThread() {
  Stop();
}

void EventThread::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_) {
    queue_ = std::make_shared<Queue>();
    thread_ = std::thread(&EventThread::Run, queue_);
  }
  {
    std::lock_guard<std::mutex> queue_lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void EventThread::Stop() {
  std::shared_ptr<Queue> queue;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = std::move(queue_);
    thread = std::move(thread_);
  }
  if (!queue)
    return;
  {
    std::lock_guard<std::mutex> queue_lock(queue->mutex);
    queue->stopping = true;
  }
  queue->wake.notify_one();
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

void EventThread::Run(std::shared_ptr<Queue> queue) {
  pthread_setname_np(pthread_self(), "tarn-events");
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
    if (queue->tasks.empty())
      return;  // stopping, and everything delivered
    auto task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    // The task runs unlocked, so it can post further tasks without deadlocking on the queue's
    // mutex.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tarn
