// AllowListRule: the effect store's eviction rule. In the regions "BR" and "RU" a fixed list
// of effects is never evicted, and neither is any key of the configuration's draft list. It
// reads the id map, region and draft list of the most recently built effect store
// (EffectDiskLruCache). Called by the journal cache while it trims, on its cleanup thread.
#pragma once

#include <string>
#include <vector>

#include "lookkit/storage/disk_lru_cache.h"

namespace lookhub::cache {

class AllowListRule : public disklrucache::IAllowListKeyRule {
 public:
  // The effect ids kept in each region, in order.
  static const std::vector<std::string>& brIds();
  static const std::vector<std::string>& ruIds();

  // True keeps the entry of that journal key: its id map entry names an effect of the
  // configured region's list, or the key is a draft.
  bool isAllowed(const std::string& key) override;
  // Whether `country` equals the configured region exactly (case counts).
  bool isCountry(const std::string& country);
};

}  // namespace lookhub::cache
