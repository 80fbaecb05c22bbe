/*
 * Decides whether trimming must keep a journal key. isAllowed translates the key to an effect id,
 * tests the id against the list of the configured region, then tests the key itself against the
 * drafts; the first hit answers true. The settings are read anew from EffectDiskLruCache on every
 * call, so a replaced region or draft list counts from the next key on.
 */
#include "lookkit/storage/allow_list_rule.h"

#include <algorithm>

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/effect_disk_lru_cache.h"

namespace lookhub::cache {

using tessel::foundation::logger::Logger;

namespace {

// The second colon of these lines is the full-width colon U+FF1A.
constexpr const char* kAllowList = "cleaneffect: allowlist\xEF\xBC\x9A";

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Built on first use and never destroyed, so the returned reference stays valid even for a thread
// still running at process exit.
const std::vector<std::string>& AllowListRule::brIds() {
  static const auto* ids =
      new std::vector<std::string>{"52310", "42494", "22435", "52308", "22428", "29412",
                                   "23202", "85256", "51522", "51092", "45973", "40781"};
  return *ids;
}

const std::vector<std::string>& AllowListRule::ruIds() {
  static const auto* ids =
      new std::vector<std::string>{"52352",  "42504",  "50593",  "249501", "22146",
                                   "166469", "221655", "234650", "240739", "203226"};
  return *ids;
}

bool AllowListRule::isAllowed(const std::string& key) {
  if (key.empty())
    return false;
  const char* tag = EffectDiskLruCache::TAG;
  Logger::d(tag, kAllowList + key);
  std::shared_ptr<settings::Setttings> map = EffectDiskLruCache::idMapSettings().get();
  if (!map)
    return false;
  // The regional lists hold effect ids, not journal keys, hence this translation.
  const std::string id = map->getString(key, "");
  if (isCountry("BR") && Contains(brIds(), id)) {
    Logger::d(tag, std::string(kAllowList) + "BR, key: " + key);
    return true;
  }
  if (isCountry("RU") && Contains(ruIds(), id)) {
    Logger::d(tag, std::string(kAllowList) + "RU, key: " + key);
    return true;
  }
  // The local shared_ptr keeps this draft list alive during the search even if another one is
  // installed meanwhile.
  std::shared_ptr<std::vector<std::string>> drafts = EffectDiskLruCache::draftList().get();
  if (drafts && Contains(*drafts, key)) {
    Logger::d(tag, std::string(kAllowList) + "draft, key: " + key);
    return true;
  }
  return false;
}

bool AllowListRule::isCountry(const std::string& country) {
  const std::optional<std::string> configured = EffectDiskLruCache::region().get();
  Logger::d(EffectDiskLruCache::TAG,
            "cleaneffect: isCountry:" + country + " now:" + configured.value_or("null"));
  if (country.empty())
    return false;
  // With no region configured, no country matches and the regional lists keep nothing.
  return configured && *configured == country;
}

}  // namespace lookhub::cache
