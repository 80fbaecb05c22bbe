// SharedReference: one value that any thread may read and replace; a value set on one
// thread is what every later `get`, on any thread, returns.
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
  void set(V value) {
    holder_.access([&](Holder& h) { h.value = std::move(value); });
  }

 private:
  collections::Confined<Holder> holder_;
};

}  // namespace tessel::foundation::concurrent
