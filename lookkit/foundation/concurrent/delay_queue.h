// DelayQueue: values that fall due at a time of the monotonic millisecond clock. `take`
// blocks until the earliest value is due; values due at the same time come out in the
// order they were offered. Looper threads and the idle-thread pool are built on it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lookkit/foundation/concurrent/clock.h"
#include "lookkit/foundation/concurrent/lock.h"

namespace tessel::foundation::concurrent::looperthread {

// Library-wide order of offers: the first holder gets 1.
int64_t nextHolderSequence();

template <typename T>
class DelayQueue {
 public:
  struct Holder {
    T value;
    int64_t endTimeMillis;
    int64_t sequence;

    // The sequence is not compared.
    bool operator==(const Holder& other) const {
      return value == other.value && endTimeMillis == other.endTimeMillis;
    }
    int32_t hashCode() const {
      const int32_t valueHash = static_cast<int32_t>(std::hash<T>()(value));
      const uint64_t t = static_cast<uint64_t>(endTimeMillis);
      return static_cast<int32_t>(31u * static_cast<uint32_t>(valueHash) +
                                  static_cast<uint32_t>((t >> 32) ^ (t & 0xffffffffu)));
    }
    std::string toString() const {
      std::ostringstream out;
      out << "Holder("
          << "value=" << value << ", "
          << "endTimeMillis=" << endTimeMillis << ")";
      return out.str();
    }
  };

  // Orders by due time, then by offer order.
  struct HolderComparator {
    int operator()(const Holder& a, const Holder& b) const {
      if (a.endTimeMillis != b.endTimeMillis)
        return a.endTimeMillis < b.endTimeMillis ? -1 : 1;
      if (a.sequence != b.sequence)
        return a.sequence < b.sequence ? -1 : 1;
      return 0;
    }
  };

  using List = std::vector<Holder>;

  DelayQueue() : condition_(lock_.newCondition()), holders_(std::make_shared<const List>()) {}

  // Inserts the value in due-time order and wakes the waiters; dropped once closed.
  void offerAt(T value, int64_t endTimeMillis) {
    Holder holder{std::move(value), endTimeMillis, nextHolderSequence()};
    lock::Lock::Holder guard(lock_);
    if (!holders_)
      return;
    auto next = std::make_shared<List>();
    next->reserve(holders_->size() + 1);
    *next = *holders_;
    auto at = std::upper_bound(
        next->begin(), next->end(), holder,
        [](const Holder& a, const Holder& b) { return HolderComparator()(a, b) < 0; });
    next->insert(at, std::move(holder));
    holders_ = std::move(next);
    condition_->signal();
  }

  // Blocks until the earliest value is due and removes it; none once the queue is closed.
  std::optional<T> take() {
    lock::Lock::Holder guard(lock_);
    for (;;) {
      if (!holders_)
        return std::nullopt;
      if (holders_->empty()) {
        condition_->await(-1);
        continue;
      }
      const int64_t wait = subtractSaturating(holders_->front().endTimeMillis, monotonicMillis());
      if (wait <= 0) {
        T value = holders_->front().value;
        holders_ = std::make_shared<const List>(holders_->begin() + 1, holders_->end());
        return value;
      }
      // Long waits are cut into pieces; the loop checks again after each.
      constexpr int64_t kLongestWaitMillis = 24LL * 3600 * 1000;
      condition_->await(std::min(wait, kLongestWaitMillis) * 1000000);
    }
  }

  // Removes the earliest value whether or not it is due; none when empty or closed.
  std::optional<T> pollFirst() {
    lock::Lock::Holder guard(lock_);
    if (!holders_ || holders_->empty())
      return std::nullopt;
    T value = holders_->front().value;
    holders_ = std::make_shared<const List>(holders_->begin() + 1, holders_->end());
    condition_->signal();
    return value;
  }

  // Drops every pending value for which pred is true, keeping the others in order.
  template <typename Pred>
  void removeIf(Pred pred) {
    lock::Lock::Holder guard(lock_);
    if (!holders_ || holders_->empty())
      return;
    auto next = std::make_shared<List>();
    for (const Holder& h : *holders_) {
      if (!pred(h.value))
        next->push_back(h);
    }
    holders_ = std::move(next);
    condition_->signal();
  }

  // Closes the queue: pending values are dropped, `take` answers none, offers are dropped.
  void close() {
    lock::Lock::Holder guard(lock_);
    holders_.reset();
    condition_->signal();
  }

  bool closed() {
    lock::Lock::Holder guard(lock_);
    return !holders_;
  }

  size_t pendingCount() {
    lock::Lock::Holder guard(lock_);
    return holders_ ? holders_->size() : 0;
  }

 private:
  lock::Lock lock_;
  std::unique_ptr<lock::Condition> condition_;
  std::shared_ptr<const List> holders_;  // none once closed
};

}  // namespace tessel::foundation::concurrent::looperthread
