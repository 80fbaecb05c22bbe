// A wake-up object for one background thread: auto-reset, not signalled at start. The
// local log's writer and the user configuration's saver sleep on it.
#pragma once

#include <QObject>

#include <condition_variable>
#include <mutex>

class QSimpleEvent : public QObject {
  Q_OBJECT

 public:
  // Wait without a time limit.
  static constexpr int INFINITE = -1;
  enum WaitResult { kSignalled = 0, kTimeout = 1, kOther = 2 };

  explicit QSimpleEvent(QObject* parent = nullptr);
  ~QSimpleEvent() override;

  // 0 when the event was signalled (and resets it), 1 on time-out, 2 otherwise.
  int wait(int milliseconds);
  // Signals the event: one waiter wakes and the event resets itself.
  void set();

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};
