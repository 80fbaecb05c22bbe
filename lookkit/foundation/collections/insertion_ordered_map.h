// InsertionOrderedMap: a hash map whose keys iterate in the order they were first put.
// Replacing the value of a present key keeps its place; a key removed and put again goes
// to the end. Each entry carries an increasing sequence number, so a cursor that remembers
// the last sequence it returned stays meaningful while entries come and go.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel::foundation::collections {

template <typename K, typename V, typename Hash = std::hash<K>>
class InsertionOrderedMap {
 public:
  struct Slot {
    uint64_t sequence;
    std::optional<std::pair<K, V>> entry;  // empty once removed
  };

  size_t size() const { return index_.size(); }
  // Room for `count` entries without rehashing or moving.
  void reserve(size_t count) {
    index_.reserve(count);
    slots_.reserve(count);
  }
  bool empty() const { return index_.empty(); }

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &slots_[it->second].entry->second;
  }

  // Sequence number of a present key, 0 when absent.
  uint64_t sequenceOf(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? 0 : slots_[it->second].sequence;
  }

  std::optional<V> put(const K& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      V& slot = slots_[it->second].entry->second;
      std::optional<V> old(std::move(slot));
      slot = std::move(value);
      return old;
    }
    index_.emplace(key, slots_.size());
    slots_.push_back(Slot{++lastSequence_, std::make_pair(key, std::move(value))});
    return std::nullopt;
  }

  // The value of a present key; else `make()` stored under the key (at the end) and
  // returned. One lookup either way.
  template <typename Make>
  V& getOrPut(const K& key, Make&& make) {
    auto [it, inserted] = index_.try_emplace(key, slots_.size());
    if (!inserted)
      return slots_[it->second].entry->second;
    slots_.push_back(Slot{++lastSequence_, std::make_pair(key, std::forward<Make>(make)())});
    return slots_.back().entry->second;
  }

  std::optional<V> remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end())
      return std::nullopt;
    Slot& slot = slots_[it->second];
    std::optional<V> old(std::move(slot.entry->second));
    slot.entry.reset();
    index_.erase(it);
    compactIfSparse();
    return old;
  }

  void clear() {
    slots_.clear();
    index_.clear();
  }

  // Position of the first live entry whose sequence is above `sequence`, or size of the
  // slot table when there is none.
  size_t firstAfter(uint64_t sequence) const {
    auto it = std::upper_bound(slots_.begin(), slots_.end(), sequence,
                               [](uint64_t s, const Slot& slot) { return s < slot.sequence; });
    while (it != slots_.end() && !it->entry)
      ++it;
    return static_cast<size_t>(it - slots_.begin());
  }
  size_t slotCount() const { return slots_.size(); }
  const Slot& slot(size_t position) const { return slots_[position]; }

  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const Slot& slot : slots_) {
      if (slot.entry)
        fn(slot.entry->first, slot.entry->second);
    }
  }

 private:
  void compactIfSparse() {
    const size_t dead = slots_.size() - index_.size();
    if (dead < 32 || dead < index_.size())
      return;
    std::vector<Slot> kept;
    kept.reserve(index_.size());
    for (Slot& slot : slots_) {
      if (slot.entry) {
        index_[slot.entry->first] = kept.size();
        kept.push_back(std::move(slot));
      }
    }
    slots_ = std::move(kept);
  }

  std::vector<Slot> slots_;
  std::unordered_map<K, size_t, Hash> index_;
  uint64_t lastSequence_ = 0;
};

}  // namespace tessel::foundation::collections
