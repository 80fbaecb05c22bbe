// SharedMutableMap: a hash map that any thread may read and change, iterating its keys in
// the order they were first put. Every call is one atomic step; a sequence of calls is not.
// The key, value and entry views and their iterators read and change the live map. Values
// taken out are released after the map's lock, so a value's destructor may use the map.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lookkit/foundation/collections/confined.h"
#include "lookkit/foundation/collections/insertion_ordered_map.h"
#include "lookkit/foundation/errors.h"

namespace tessel::foundation::collections {

template <typename K, typename V, typename Hash = std::hash<K>>
class SharedMutableMap {
  using Table = InsertionOrderedMap<K, V, Hash>;

 public:
  enum class ViewKind { Keys, Values, Entries };
  template <ViewKind kKind>
  class View;
  using KeyView = View<ViewKind::Keys>;
  using ValueView = View<ViewKind::Values>;
  using EntryView = View<ViewKind::Entries>;

  SharedMutableMap() : table_(Confined<Table>::create([] { return Table(); })) {}

  int32_t get_size() const {
    return table_.access([](Table& t) { return static_cast<int32_t>(t.size()); });
  }
  bool isEmpty() const {
    return table_.access([](Table& t) { return t.empty(); });
  }

  std::optional<V> get(const K& key) const {
    return table_.access([&](Table& t) -> std::optional<V> {
      V* found = t.find(key);
      return found ? std::optional<V>(*found) : std::nullopt;
    });
  }

  // The previous value, or none.
  std::optional<V> put(const K& key, V value) {
    return table_.access([&](Table& t) { return t.put(key, std::move(value)); });
  }

  // Room for `count` entries, so that filling the map neither rehashes nor moves entries.
  void reserve(size_t count) {
    table_.access([&](Table& t) { t.reserve(count); });
  }

  // The value of a present key; else `make()`, stored under the key and returned, in one
  // step.
  template <typename Make>
  V getOrPut(const K& key, Make&& make) {
    return table_.access([&](Table& t) { return t.getOrPut(key, std::forward<Make>(make)); });
  }

  // Runs fn(key, value) for every entry in order, holding the map's lock: fn must not use
  // the map.
  template <typename Fn>
  void forEach(Fn&& fn) const {
    table_.access([&](Table& t) { t.forEach(std::forward<Fn>(fn)); });
  }

  void putAll(const std::vector<std::pair<K, V>>& entries) { putAll<>(entries); }
  template <typename M>
  void putAll(const M& entries) {
    std::vector<V> replaced;  // released after the lock
    table_.access([&](Table& t) {
      for (const auto& [k, v] : entries) {
        if (std::optional<V> old = t.put(k, v))
          replaced.push_back(std::move(*old));
      }
    });
  }

  std::optional<V> remove(const K& key) {
    return table_.access([&](Table& t) { return t.remove(key); });
  }

  bool containsKey(const K& key) const {
    return table_.access([&](Table& t) { return t.find(key) != nullptr; });
  }

  bool containsValue(const V& value) const {
    return table_.access([&](Table& t) {
      bool found = false;
      t.forEach([&](const K&, const V& v) { found = found || v == value; });
      return found;
    });
  }

  void clear() {
    Table removed;  // released after the lock
    table_.access([&](Table& t) { std::swap(removed, t); });
  }

  KeyView get_keys() const { return KeyView(table_); }
  ValueView get_values() const { return ValueView(table_); }
  EntryView get_entries() const { return EntryView(table_); }

  // The entries as one copy, in key order, taken in a single step.
  std::vector<std::pair<K, V>> toVector() const {
    return table_.access([](Table& t) {
      std::vector<std::pair<K, V>> out;
      out.reserve(t.size());
      t.forEach([&](const K& k, const V& v) { out.emplace_back(k, v); });
      return out;
    });
  }

  // A live view of the keys, the values or the entries.
  template <ViewKind kKind>
  class View {
   public:
    using Element =
        std::conditional_t<kKind == ViewKind::Keys,
                           K,
                           std::conditional_t<kKind == ViewKind::Values, V, std::pair<K, V>>>;

    int32_t get_size() const {
      return table_.access([](Table& t) { return static_cast<int32_t>(t.size()); });
    }
    bool isEmpty() const { return get_size() == 0; }

    bool contains(const Element& element) const {
      return table_.access([&](Table& t) {
        if constexpr (kKind == ViewKind::Keys) {
          return t.find(element) != nullptr;
        } else if constexpr (kKind == ViewKind::Values) {
          bool found = false;
          t.forEach([&](const K&, const V& v) { found = found || v == element; });
          return found;
        } else {
          V* found = t.find(element.first);
          return found && *found == element.second;
        }
      });
    }

    // Removes the entry the element stands for (for values: the first entry holding it).
    bool remove(const Element& element) {
      std::optional<V> removed;  // released after the lock
      return table_.access([&](Table& t) {
        if constexpr (kKind == ViewKind::Keys) {
          removed = t.remove(element);
          return removed.has_value();
        } else if constexpr (kKind == ViewKind::Values) {
          std::optional<K> key;
          t.forEach([&](const K& k, const V& v) {
            if (!key && v == element)
              key = k;
          });
          if (key)
            removed = t.remove(*key);
          return removed.has_value();
        } else {
          V* found = t.find(element.first);
          if (found && *found == element.second)
            removed = t.remove(element.first);
          return removed.has_value();
        }
      });
    }

    void clear() {
      Table removed;  // released after the lock
      table_.access([&](Table& t) { std::swap(removed, t); });
    }

    std::vector<Element> toVector() const {
      return table_.access([](Table& t) {
        std::vector<Element> out;
        out.reserve(t.size());
        t.forEach([&](const K& k, const V& v) { out.push_back(pick(k, v)); });
        return out;
      });
    }

    // A cursor over the live map: it remembers the last entry it returned, so it goes on
    // with the entries put after it, whatever other threads change in between.
    class Iterator {
     public:
      bool hasNext() const {
        return table_.access(
            [&](Table& t) { return t.firstAfter(state_->lastSequence) < t.slotCount(); });
      }
      Element next() {
        return table_.access([&](Table& t) {
          const size_t at = t.firstAfter(state_->lastSequence);
          if (at >= t.slotCount())
            throw NoSuchElementException();
          const auto& slot = t.slot(at);
          state_->lastSequence = slot.sequence;
          state_->lastKey = slot.entry->first;
          return pick(slot.entry->first, slot.entry->second);
        });
      }
      // Removes the entry last returned by next, if it is still the same entry.
      void remove() {
        std::optional<V> removed;  // released after the lock
        table_.access([&](Table& t) {
          if (!state_->lastKey)
            throw IllegalStateException();
          if (t.sequenceOf(*state_->lastKey) == state_->lastSequence)
            removed = t.remove(*state_->lastKey);
          state_->lastKey.reset();
        });
      }

     private:
      friend class View;
      struct State {
        uint64_t lastSequence = 0;
        std::optional<K> lastKey;
      };
      explicit Iterator(Confined<Table> table)
          : table_(std::move(table)), state_(std::make_shared<State>()) {}
      Confined<Table> table_;
      std::shared_ptr<State> state_;
    };

    Iterator iterator() const { return Iterator(table_); }

   private:
    friend class SharedMutableMap;
    explicit View(Confined<Table> table) : table_(std::move(table)) {}

    static Element pick(const K& k, const V& v) {
      if constexpr (kKind == ViewKind::Keys)
        return k;
      else if constexpr (kKind == ViewKind::Values)
        return v;
      else
        return std::make_pair(k, v);
    }

    Confined<Table> table_;
  };

 private:
  Confined<Table> table_;
};

}  // namespace tessel::foundation::collections
