/*
 * Post appends tasks to a deque in a State shared with the delivery thread, whose loop takes them
 * out one at a time and runs each with the mutex released, so a task may itself post more.
 */
#include "platform/velaengine/src/event_queue.h"

#include <chrono>

namespace vela {

EventQueue::EventQueue() : state_(std::make_shared<State>()) {
  thread_ = std::thread(&EventQueue::Run, state_);
  // Kept apart because join or detach leaves thread_ with an empty id.
  thread_id_ = thread_.get_id();
}

EventQueue::~EventQueue() {
  Stop();
}

void EventQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping)
    return;
  state_->tasks.push_back(std::move(task));
  state_->wake.notify_one();
}

bool EventQueue::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    // Called from a task, this waits out the timeout and returns false, since that task still
    // counts as running, unless the queue is stopped.
    return state_->stopping || (state_->tasks.empty() && !state_->running_task);
  });
}

void EventQueue::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->tasks);
    state_->wake.notify_all();
    state_->idle.notify_all();
  }
  dropped.clear();  // outside the lock: a task may hold the last reference to its owner
  if (!thread_.joinable())
    return;
  if (OnQueueThread())
    thread_.detach();
  else
    thread_.join();
}

void EventQueue::Run(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
    if (state->stopping)
      return;
    std::function<void()> task = std::move(state->tasks.front());
    state->tasks.pop_front();
    state->running_task = true;
    lock.unlock();
    task();
    // Frees what the task captured before relocking, so those destructors may call Post without
    // deadlock.
    task = nullptr;
    lock.lock();
    state->running_task = false;
    if (state->tasks.empty())
      state->idle.notify_all();
  }
}

}  // namespace vela
