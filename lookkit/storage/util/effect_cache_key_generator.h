// EffectCacheKeyGenerator: the keys under which lists, panel descriptions, category pages and
// version records are kept in the disk cache, and the patterns that remove a panel's entries
// together. Keys are plain concatenations (an absent text written "null"); the separator S is
// "\", the character the key-value cache turns into "_" in keys and patterns alike, so a
// pattern matches the journal keys of its panel. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lookhub::util {

class EffectCacheKeyGenerator {
 public:
  using Text = std::optional<std::string>;
  static constexpr char SEPARATOR[] = "\\";

  // "effectchannel" + panel + channel
  static std::string generatePanelKey(const Text& channel, const Text& panel);
  // "effectchannel" + panel + "(.*)"
  static std::string generatePanelPattern(const Text& panel);
  // panel + category + cursor + count + S + "effectchannel" + channel with category
  // effects; panel + S + "effectchannel" + channel without.
  static std::string generatePanelInfoKey(const Text& channel,
                                          const std::string& panel,
                                          bool withCategoryEffects,
                                          const Text& category,
                                          int32_t cursor,
                                          int32_t count);
  // panel + S + "effect_version"
  static std::string generatePanelInfoVersionKey(const Text& panel);
  static std::string generatePanelInfoVersionPattern(const std::string& panel);
  // panel + S + "effectchannel" + category + count + "_" + cursor + "_" + sortingPosition
  static std::string generateCategoryEffectKey(const std::string& panel,
                                               const Text& category,
                                               int32_t count,
                                               int32_t cursor,
                                               int32_t sortingPosition);
  // panel + S + "effectchannel" + "(.*)"
  static std::string generateCategoryCachePattern(const std::string& panel);
  // panel + S + "category_version" + category
  static std::string generateCategoryVersionKey(const Text& panel, const Text& category);
  static std::string generateCategoryVersionPattern(const std::string& panel);
  // "effectgalleryhot"
  static std::string generateHotStickerKey();
};

}  // namespace lookhub::util
