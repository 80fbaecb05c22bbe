// Multimap: values grouped under keys; keys keep the order they first appeared in, values
// the order they were put within their key. One multimap is filled from one thread at a
// time (a put of a new key is a lookup, then an insert).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "lookkit/foundation/collections/shared_mutable_list.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"

namespace tessel::foundation::utils {

template <typename K, typename V>
class Multimap {
 public:
  void put(const K& key, V value) {
    std::optional<collections::SharedMutableList<V>> bucket = buckets_.get(key);
    if (!bucket) {
      bucket.emplace();
      buckets_.put(key, *bucket);
    }
    bucket->add(std::move(value));
  }

  // Each key with its values, in key order.
  std::vector<std::pair<K, std::vector<V>>> entries() const {
    std::vector<std::pair<K, std::vector<V>>> out;
    for (auto& [key, list] : buckets_.toVector())
      out.emplace_back(key, list.toVector());
    return out;
  }

  // Every value, key group after key group; empty when nothing was put.
  std::vector<V> values() const {
    std::vector<V> out;
    for (auto& list : buckets_.get_values().toVector()) {
      for (V& v : list.toVector())
        out.push_back(std::move(v));
    }
    return out;
  }

 private:
  collections::SharedMutableMap<K, collections::SharedMutableList<V>> buckets_;
};

}  // namespace tessel::foundation::utils
