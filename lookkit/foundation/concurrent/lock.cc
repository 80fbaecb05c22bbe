/*
 * Implements the recursive mutex and its conditions over pthreads. Each condition keeps only a
 * pointer to the Lock's mutex, so the Lock must outlive the conditions it creates.
 */
#include "lookkit/foundation/concurrent/lock.h"

#include <ctime>

namespace tessel::foundation::concurrent::lock {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}  // namespace

Lock::Lock() {
  pthread_mutexattr_init(&attr_);
  pthread_mutexattr_settype(&attr_, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr_);
}

Lock::~Lock() {
  pthread_mutex_destroy(&mutex_);
  pthread_mutexattr_destroy(&attr_);
}

void Lock::acquire() {
  pthread_mutex_lock(&mutex_);
}

void Lock::release() {
  pthread_mutex_unlock(&mutex_);
}

std::unique_ptr<Condition> Lock::newCondition() {
  return std::make_unique<ConditionImpl>(&mutex_);
}

Lock::ConditionImpl::ConditionImpl(pthread_mutex_t* mutex) : mutex_(mutex) {
  pthread_condattr_init(&attr_);
  // await builds its absolute deadline from this same clock; the two must match, or the deadline
  // would be compared with an unrelated time.
  pthread_condattr_setclock(&attr_, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr_);
}

Lock::ConditionImpl::~ConditionImpl() {
  pthread_cond_destroy(&cond_);
  pthread_condattr_destroy(&attr_);
}

void Lock::ConditionImpl::signal() {
  pthread_cond_broadcast(&cond_);
}

void Lock::ConditionImpl::await(int64_t timeoutNanos) {
  if (timeoutNanos < 0) {
    pthread_cond_wait(&cond_, mutex_);
    return;
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutNanos / kNanosPerSecond);
  deadline.tv_nsec += static_cast<long>(timeoutNanos % kNanosPerSecond);
  // Both addends are below one second, so a single carry is enough: 0.7 s plus a 2.5 s wait gives
  // 2 s and 1200000000 ns, normalised to 3 s and 200000000 ns.
  if (deadline.tv_nsec >= kNanosPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosPerSecond;
  }
  pthread_cond_timedwait(&cond_, mutex_, &deadline);
}

}  // namespace tessel::foundation::concurrent::lock
