// SharedReference: one value that any thread may read and replace; a value set on one
// thread is what every later `get`, on any thread, returns. A replaced value is released
// outside the lock.
#pragma once

#include <utility>

#include "lookkit/foundation/collections/confined.h"

namespace tessel::foundation::concurrent {

template <typename V>
class SharedReference {
 public:
  struct Holder {
    V value;
  };

  explicit SharedReference(V value = V())
      : holder_(collections::Confined<Holder>::create([&] { return Holder{std::move(value)}; })) {}

  V get() const {
    return holder_.access([](Holder& h) { return h.value; });
  }
  // The old value is swapped out under the lock and destroyed after it, so a destructor
  // that reads or replaces this reference (a log sink that logs on its way out) runs
  // without the lock held.
  void set(V value) {
    holder_.access([&](Holder& h) {
      using std::swap;
      swap(h.value, value);
    });
  }

 private:
  collections::Confined<Holder> holder_;
};

}  // namespace tessel::foundation::concurrent
