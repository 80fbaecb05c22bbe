// SharedMutableSet: a set that any thread may read and change, kept as the keys of a
// SharedMutableMap (iterating in the order elements were first added). Every call is one
// atomic step; the bulk operations go element by element.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lookkit/foundation/collections/shared_mutable_map.h"

namespace tessel::foundation::collections {

template <typename E, typename Hash = std::hash<E>>
class SharedMutableSet {
  using Map = SharedMutableMap<E, bool, Hash>;

 public:
  using Iterator = typename Map::KeyView::Iterator;

  int32_t get_size() const { return map_.get_keys().get_size(); }
  bool isEmpty() const { return map_.get_keys().isEmpty(); }
  // True when the element was not yet in the set.
  bool add(const E& element) { return !map_.put(element, true).has_value(); }
  // True when the element was in the set.
  bool remove(const E& element) { return map_.remove(element).value_or(false); }
  bool contains(const E& element) const { return map_.get_keys().contains(element); }
  Iterator iterator() const { return map_.get_keys().iterator(); }
  void clear() { map_.clear(); }
  std::vector<E> toVector() const { return map_.get_keys().toVector(); }

  bool addAll(const std::vector<E>& elements) {
    bool changed = false;
    for (const E& e : elements)
      changed = add(e) || changed;
    return changed;
  }
  bool removeAll(const std::vector<E>& elements) {
    bool changed = false;
    for (const E& e : elements)
      changed = remove(e) || changed;
    return changed;
  }
  bool retainAll(const std::vector<E>& elements) {
    bool changed = false;
    for (Iterator it = iterator(); it.hasNext();) {
      const E e = it.next();
      if (std::find(elements.begin(), elements.end(), e) == elements.end()) {
        it.remove();
        changed = true;
      }
    }
    return changed;
  }
  bool containsAll(const std::vector<E>& elements) const {
    for (const E& e : elements) {
      if (!contains(e))
        return false;
    }
    return true;
  }

 private:
  Map map_;
};

}  // namespace tessel::foundation::collections
