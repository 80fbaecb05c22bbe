// Lock: a recursive mutex with conditions whose timed waits run on the monotonic clock.
// Disk caches, map files and the delay queue guard their short critical sections with it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace tessel::foundation::concurrent::lock {

class Condition {
 public:
  virtual ~Condition() = default;
  // Wakes every thread waiting on the condition.
  virtual void signal() = 0;
  // Waits until signalled, for at most `timeoutNanos` (negative: no deadline). The caller
  // holds the lock; a return says nothing about why the wait ended.
  virtual void await(int64_t timeoutNanos) = 0;
};

class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void acquire();
  void release();
  std::unique_ptr<Condition> newCondition();

  // Runs `fn` holding the lock and releases it on every way out, also when `fn` throws.
  template <typename Fn>
  decltype(auto) withLock(Fn&& fn) {
    Holder holder(*this);
    return std::forward<Fn>(fn)();
  }

  // Acquires on construction, releases on destruction.
  class Holder {
   public:
    explicit Holder(Lock& lock) : lock_(lock) { lock_.acquire(); }
    ~Holder() { lock_.release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

   private:
    Lock& lock_;
  };

  class ConditionImpl;

 private:
  pthread_mutexattr_t attr_;
  pthread_mutex_t mutex_;
};

class Lock::ConditionImpl : public Condition {
 public:
  explicit ConditionImpl(pthread_mutex_t* mutex);
  ~ConditionImpl() override;
  void signal() override;
  void await(int64_t timeoutNanos) override;

 private:
  pthread_mutex_t* mutex_;
  pthread_condattr_t attr_;
  pthread_cond_t cond_;
};

}  // namespace tessel::foundation::concurrent::lock
