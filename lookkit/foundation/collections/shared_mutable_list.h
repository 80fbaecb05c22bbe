// SharedMutableList: a growable list that any thread may read and change. Every call is one
// atomic step; a sequence of calls is not (callers that check, then change, hold a Lock
// around the sequence). Copies of a SharedMutableList, its sub-lists and its iterators all
// refer to the same live list. Elements taken out are released after the list's lock, so
// an element's destructor may use the list again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lookkit/foundation/collections/confined.h"
#include "lookkit/foundation/errors.h"

namespace tessel::foundation::collections {

namespace detail {

// The window of the live list that a list or sub-list handle sees. The root window spans
// the whole list; a sub-list window has a start and a size that its own insertions and
// removals (and those of its sub-lists) keep up to date.
struct ListWindow {
  std::shared_ptr<ListWindow> parent;
  int32_t from = 0;   // relative to the parent window
  int32_t size = -1;  // -1: the whole list

  bool whole() const { return size < 0; }
  int32_t absoluteFrom() const { return parent ? parent->absoluteFrom() + from : from; }
  void grow(int32_t delta) {
    if (!whole())
      size += delta;
    if (parent)
      parent->grow(delta);
  }
};

}  // namespace detail

template <typename V>
class SharedMutableList {
 public:
  class Iterator;

  SharedMutableList()
      : items_(Confined<std::vector<V>>::create([] { return std::vector<V>(); })),
        window_(std::make_shared<detail::ListWindow>()) {}

  int32_t get_size() const {
    return items_.access([&](std::vector<V>& v) { return bounds(v).second; });
  }
  bool isEmpty() const { return get_size() == 0; }

  bool add(V value) {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      v.insert(v.begin() + from + size, std::move(value));
      window_->grow(1);
      return true;
    });
  }

  void add(int32_t index, V value) {
    items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      checkPosition(index, size);
      v.insert(v.begin() + from + index, std::move(value));
      window_->grow(1);
    });
  }

  bool addAll(const std::vector<V>& values) {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      v.insert(v.begin() + from + size, values.begin(), values.end());
      window_->grow(static_cast<int32_t>(values.size()));
      return !values.empty();
    });
  }

  bool addAll(int32_t index, const std::vector<V>& values) {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      checkPosition(index, size);
      v.insert(v.begin() + from + index, values.begin(), values.end());
      window_->grow(static_cast<int32_t>(values.size()));
      return !values.empty();
    });
  }

  void clear() {
    std::vector<V> removed;  // released after the lock
    items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      removed.assign(std::make_move_iterator(v.begin() + from),
                     std::make_move_iterator(v.begin() + from + size));
      v.erase(v.begin() + from, v.begin() + from + size);
      window_->grow(-size);
    });
  }

  bool contains(const V& value) const { return indexOf(value) >= 0; }

  bool containsAll(const std::vector<V>& values) const {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      auto first = v.begin() + from, last = first + size;
      return std::all_of(values.begin(), values.end(),
                         [&](const V& x) { return std::find(first, last, x) != last; });
    });
  }

  V get(int32_t index) const {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      checkIndex(index, size);
      return v[from + index];
    });
  }

  int32_t indexOf(const V& value) const {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      for (int32_t i = 0; i < size; ++i) {
        if (v[from + i] == value)
          return i;
      }
      return -1;
    });
  }

  int32_t lastIndexOf(const V& value) const {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      for (int32_t i = size - 1; i >= 0; --i) {
        if (v[from + i] == value)
          return i;
      }
      return -1;
    });
  }

  Iterator iterator() const { return Iterator(*this, 0); }
  Iterator listIterator() const { return Iterator(*this, 0); }
  Iterator listIterator(int32_t start) const {
    items_.access([&](std::vector<V>& v) { checkPosition(start, bounds(v).second); });
    return Iterator(*this, start);
  }

  // Removes the first element equal to value.
  bool remove(const V& value) {
    std::optional<V> removed;  // released after the lock
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      for (int32_t i = 0; i < size; ++i) {
        if (v[from + i] == value) {
          removed.emplace(std::move(v[from + i]));
          v.erase(v.begin() + from + i);
          window_->grow(-1);
          return true;
        }
      }
      return false;
    });
  }

  bool removeAll(const std::vector<V>& values) {
    return removeIf(
        [&](const V& x) { return std::find(values.begin(), values.end(), x) != values.end(); });
  }

  bool retainAll(const std::vector<V>& values) {
    return removeIf(
        [&](const V& x) { return std::find(values.begin(), values.end(), x) == values.end(); });
  }

  V removeAt(int32_t index) {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      checkIndex(index, size);
      V removed = std::move(v[from + index]);
      v.erase(v.begin() + from + index);
      window_->grow(-1);
      return removed;
    });
  }

  V set(int32_t index, V value) {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      checkIndex(index, size);
      V old = std::move(v[from + index]);
      v[from + index] = std::move(value);
      return old;
    });
  }

  // A live view of [from, to).
  SharedMutableList subList(int32_t from, int32_t to) const {
    return items_.access([&](std::vector<V>& v) {
      int32_t size = bounds(v).second;
      if (from < 0 || to > size || from > to) {
        throw IndexOutOfBoundsException("fromIndex: " + std::to_string(from) + ", toIndex: " +
                                        std::to_string(to) + ", size: " + std::to_string(size));
      }
      auto window = std::make_shared<detail::ListWindow>();
      window->parent = window_;
      window->from = from;
      window->size = to - from;
      return SharedMutableList(items_, std::move(window));
    });
  }

  // The elements as one copy, taken in a single step.
  std::vector<V> toVector() const {
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      return std::vector<V>(v.begin() + from, v.begin() + from + size);
    });
  }

  // A cursor over the live list: it keeps a position, so changes made by other threads
  // between two steps move what it sees but never make it read outside the list.
  class Iterator {
   public:
    bool hasNext() const {
      return list_.items_.access(
          [&](std::vector<V>& v) { return state_->cursor < list_.bounds(v).second; });
    }
    V next() {
      return list_.items_.access([&](std::vector<V>& v) {
        auto [from, size] = list_.bounds(v);
        if (state_->cursor >= size)
          throw NoSuchElementException();
        state_->last = state_->cursor++;
        return v[from + state_->last];
      });
    }
    bool hasPrevious() const {
      return list_.items_.access([&](std::vector<V>&) { return state_->cursor > 0; });
    }
    V previous() {
      return list_.items_.access([&](std::vector<V>& v) {
        auto [from, size] = list_.bounds(v);
        if (state_->cursor <= 0 || state_->cursor > size)
          throw NoSuchElementException();
        state_->last = --state_->cursor;
        return v[from + state_->last];
      });
    }
    int32_t nextIndex() const {
      return list_.items_.access([&](std::vector<V>&) { return state_->cursor; });
    }
    int32_t previousIndex() const { return nextIndex() - 1; }
    // Removes the element last returned by next or previous.
    void remove() {
      std::optional<V> removed;  // released after the lock
      list_.items_.access([&](std::vector<V>& v) {
        auto [from, size] = list_.bounds(v);
        if (state_->last < 0 || state_->last >= size)
          throw IllegalStateException();
        removed.emplace(std::move(v[from + state_->last]));
        v.erase(v.begin() + from + state_->last);
        list_.window_->grow(-1);
        state_->cursor = state_->last;
        state_->last = -1;
      });
    }
    // Replaces the element last returned by next or previous.
    void set(V value) {
      list_.items_.access([&](std::vector<V>& v) {
        auto [from, size] = list_.bounds(v);
        if (state_->last < 0 || state_->last >= size)
          throw IllegalStateException();
        std::swap(v[from + state_->last], value);  // the old element leaves with `value`
      });
    }
    // Inserts before the element that next would return.
    void add(V value) {
      list_.items_.access([&](std::vector<V>& v) {
        auto [from, size] = list_.bounds(v);
        int32_t at = std::min(state_->cursor, size);
        v.insert(v.begin() + from + at, std::move(value));
        list_.window_->grow(1);
        state_->cursor = at + 1;
        state_->last = -1;
      });
    }

   private:
    friend class SharedMutableList;
    struct State {
      int32_t cursor = 0;
      int32_t last = -1;
    };
    Iterator(const SharedMutableList& list, int32_t start)
        : list_(list), state_(std::make_shared<State>()) {
      state_->cursor = start;
    }
    SharedMutableList list_;
    std::shared_ptr<State> state_;
  };

 private:
  SharedMutableList(Confined<std::vector<V>> items, std::shared_ptr<detail::ListWindow> window)
      : items_(std::move(items)), window_(std::move(window)) {}

  // Start and size of this handle's window in the live list; a sub-list whose window no
  // longer fits (the list shrank through another handle) is refused.
  std::pair<int32_t, int32_t> bounds(const std::vector<V>& v) const {
    const int32_t total = static_cast<int32_t>(v.size());
    if (window_->whole())
      return {0, total};
    const int32_t from = window_->absoluteFrom();
    if (from + window_->size > total)
      throw IllegalStateException("the list changed outside this sub-list");
    return {from, window_->size};
  }

  static void checkIndex(int32_t index, int32_t size) {
    if (index < 0 || index >= size) {
      throw IndexOutOfBoundsException("Index: " + std::to_string(index) +
                                      ", Size: " + std::to_string(size));
    }
  }
  static void checkPosition(int32_t index, int32_t size) {
    if (index < 0 || index > size) {
      throw IndexOutOfBoundsException("Index: " + std::to_string(index) +
                                      ", Size: " + std::to_string(size));
    }
  }

  template <typename Pred>
  bool removeIf(Pred pred) {
    std::vector<V> doomed;  // released after the lock
    return items_.access([&](std::vector<V>& v) {
      auto [from, size] = bounds(v);
      auto first = v.begin() + from, last = first + size;
      auto kept = std::stable_partition(first, last, [&](const V& x) { return !pred(x); });
      const int32_t removed = static_cast<int32_t>(last - kept);
      doomed.assign(std::make_move_iterator(kept), std::make_move_iterator(last));
      v.erase(kept, last);
      window_->grow(-removed);
      return removed > 0;
    });
  }

  Confined<std::vector<V>> items_;
  std::shared_ptr<detail::ListWindow> window_;
};

}  // namespace tessel::foundation::collections
