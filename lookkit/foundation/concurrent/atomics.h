// Small atomic cells for task flags, counters and the scheduler factories.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tessel::foundation::concurrent::lock {

class AtomicInt {
 public:
  explicit AtomicInt(int32_t value = 0) : value_(value) {}
  int32_t get_value() const { return value_.load(); }
  void set_value(int32_t value) { value_.exchange(value); }
  int32_t getAndSet(int32_t value) { return value_.exchange(value); }
  int32_t incrementAndGet() { return value_.fetch_add(1) + 1; }

 private:
  std::atomic<int32_t> value_;
};

class AtomicBoolean {
 public:
  explicit AtomicBoolean(bool value = false) : cell_(value ? 1 : 0) {}
  bool get_value() const { return cell_.get_value() != 0; }
  void set_value(bool value) { cell_.set_value(value ? 1 : 0); }

 private:
  AtomicInt cell_;
};

class AtomicLong {
 public:
  explicit AtomicLong(int64_t value = 0) : value_(value) {}
  int64_t get_value() const { return value_.load(); }
  int64_t incrementAndGet() { return value_.fetch_add(1) + 1; }

 private:
  std::atomic<int64_t> value_;
};

// A reference cell read and written atomically. Values of any type are allowed, so the
// cell guards its slot with a tiny mutex of its own rather than relying on lock-free
// atomics.
template <typename V>
class AtomicReference {
 public:
  explicit AtomicReference(V value = V()) : value_(std::move(value)) {}
  V get_value() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return value_;
  }
  void set_value(V value) {
    std::lock_guard<std::mutex> guard(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  V value_;
};

}  // namespace tessel::foundation::concurrent::lock
