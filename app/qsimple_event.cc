/*
 * Keeps one flag under the mutex, so a set() made before wait() is not lost and several before one
 * wait() count as one.
 */
#include "app/qsimple_event.h"

#include <chrono>

QSimpleEvent::QSimpleEvent(QObject* parent) : QObject(parent) {}

QSimpleEvent::~QSimpleEvent() = default;

int QSimpleEvent::wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds < 0 && milliseconds != INFINITE)
    return kOther;
  if (milliseconds == INFINITE) {
    // The predicate keeps a spurious wake-up from ending the wait.
    signalled_.wait(lock, [this] { return set_; });
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return set_; })) {
    return kTimeout;
  }
  set_ = false;
  return kSignalled;
}

void QSimpleEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  signalled_.notify_one();
}
