// Looper threads: each owns a delay queue of timed messages and runs them one at a time as
// they fall due. Strategies hand looper threads to executors: a fixed rotation, or a pool
// that keeps idle threads for a while and then ends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "lookkit/foundation/concurrent/delay_queue.h"

namespace tessel::foundation::concurrent::looperthread {

class LooperThread {
 public:
  struct Message {
    const void* owner;  // the executor that posted it
    std::function<void()> task;
    bool operator==(const Message& other) const { return owner == other.owner; }
  };

  // Creates the queue and starts the thread.
  LooperThread();
  // Destroys the thread (see destroy) and waits for it to leave, unless called on it.
  ~LooperThread();
  LooperThread(const LooperThread&) = delete;
  LooperThread& operator=(const LooperThread&) = delete;

  // Posts a task due at `endTimeMillis` of the monotonic clock.
  void post(const void* owner, int64_t endTimeMillis, std::function<void()> task);
  // Removes every pending message of that owner; a running task is not affected.
  void cancel(const void* owner);
  // Stops the thread after its current task; pending messages are dropped and later
  // posts too.
  void destroy();
  bool isDestroyed() const;
  size_t pendingCount() const { return queue_->pendingCount(); }

 private:
  static void loop(std::shared_ptr<DelayQueue<Message>> queue,
                   std::shared_ptr<std::atomic<bool>> stop);

  std::shared_ptr<DelayQueue<Message>> queue_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

class LooperThreadStrategy {
 public:
  virtual ~LooperThreadStrategy() = default;
  virtual void destroy() = 0;
  virtual void recycle(std::shared_ptr<LooperThread> thread) = 0;
  virtual std::shared_ptr<LooperThread> get() = 0;
};

// A fixed list of threads handed out in rotation.
class FixedLooperThreadStrategy : public LooperThreadStrategy {
 public:
  explicit FixedLooperThreadStrategy(int32_t threadCount);
  void destroy() override;
  void recycle(std::shared_ptr<LooperThread> thread) override {}
  std::shared_ptr<LooperThread> get() override;

 private:
  std::vector<std::shared_ptr<LooperThread>> threads_;
  std::atomic<int32_t> index_{-1};
};

// Keeps values for a while and hands each that nobody took to `onExpire` on its own thread.
template <typename T>
class ExpirationPool {
 public:
  explicit ExpirationPool(std::function<void(T)> onExpire)
      : onExpire_(std::move(onExpire)), delayQueue_(std::make_shared<DelayQueue<T>>()) {
    std::thread([expire = onExpire_, queue = delayQueue_] {
      while (auto value = queue->take())
        expire(std::move(*value));
    }).detach();
  }
  DelayQueue<T>& delayQueue() { return *delayQueue_; }

 private:
  std::function<void(T)> onExpire_;
  std::shared_ptr<DelayQueue<T>> delayQueue_;
};

// Reuses threads that executors handed back; one that stays idle for `keepAliveMillis` is
// destroyed by the pool shared by every cached strategy.
class CachedLooperThreadStrategy : public LooperThreadStrategy {
 public:
  explicit CachedLooperThreadStrategy(int64_t keepAliveMillis);
  void destroy() override {}
  void recycle(std::shared_ptr<LooperThread> thread) override;
  std::shared_ptr<LooperThread> get() override;

  int64_t get_keepAliveMillis() const { return keepAliveMillis_.load(); }
  void set_keepAliveMillis(int64_t millis) { keepAliveMillis_.store(millis); }

  static ExpirationPool<std::shared_ptr<LooperThread>>& pool();

 private:
  std::atomic<int64_t> keepAliveMillis_;
};

}  // namespace tessel::foundation::concurrent::looperthread
