// Confined: a value reached only through `access`, one call at a time. Shared collections
// and references are built on it. Each confined value carries its own lock (rather than
// being confined to one state thread): a call blocks until the value is free, runs the
// function on the caller's thread and passes its failure on unchanged. The functions run
// here only touch the value itself, so no job ever waits for another thread while holding
// the lock.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tessel::foundation::collections {

template <typename T>
class Confined {
 public:
  template <typename Factory>
  static Confined create(Factory&& factory) {
    return Confined(std::make_shared<Cell>(std::forward<Factory>(factory)()));
  }

  // Runs fn(value) while holding the value's lock and returns its result; a failure of fn
  // reaches the caller as the same error, and the value keeps the changes made before it.
  template <typename Fn>
  auto access(Fn&& fn) const -> decltype(fn(std::declval<T&>())) {
    std::lock_guard<std::mutex> guard(cell_->mutex);
    return std::forward<Fn>(fn)(cell_->value);
  }

  // Two handles are the same confined value.
  bool sameAs(const Confined& other) const { return cell_ == other.cell_; }

 private:
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
  };
  explicit Confined(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

  std::shared_ptr<Cell> cell_;
};

}  // namespace tessel::foundation::collections
