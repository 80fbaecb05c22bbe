/*
 * Builds cache keys and the patterns that later remove them, by joining texts in a fixed order.
 * Each pattern repeats the fixed front part of its key and ends in a tail that matches anything,
 * so a key and its pattern must be changed together. Changing the order or a constant also means
 * that entries already on disk are no longer found. The functions share no state and can be called
 * in any order.
 */
#include "lookkit/storage/util/effect_cache_key_generator.h"

#include "lookkit/model/effect_constants.h"

namespace lookhub::util {
namespace {

using common::EffectConstants;

// Removal compares a pattern with the whole key, so without this tail a front part alone would
// match nothing longer than itself.
constexpr char kAnyTail[] = "(.*)";

std::string text(const EffectCacheKeyGenerator::Text& value) {
  return value.value_or("null");
}

}  // namespace

std::string EffectCacheKeyGenerator::generatePanelKey(const Text& channel, const Text& panel) {
  // The panel comes before the channel, opposite to the parameters, so that one pattern can cover
  // a panel in all its channels.
  return EffectConstants::KEY_EFFECT_CHANNEL + text(panel) + text(channel);
}

std::string EffectCacheKeyGenerator::generatePanelPattern(const Text& panel) {
  return EffectConstants::KEY_EFFECT_CHANNEL + text(panel) + kAnyTail;
}

std::string EffectCacheKeyGenerator::generatePanelInfoKey(const Text& channel,
                                                          const std::string& panel,
                                                          bool withCategoryEffects,
                                                          const Text& category,
                                                          int32_t cursor,
                                                          int32_t count) {
  // Without category effects, the category, cursor and count are ignored. With them they are
  // joined without dividers: panel "p", category "c", cursor 0 and count 20 give "pc020".
  const std::string head =
      withCategoryEffects ? panel + text(category) + std::to_string(cursor) + std::to_string(count)
                          : panel;
  return head + SEPARATOR + EffectConstants::KEY_EFFECT_CHANNEL + text(channel);
}

std::string EffectCacheKeyGenerator::generatePanelInfoVersionKey(const Text& panel) {
  return text(panel) + SEPARATOR + EffectConstants::KEY_EFFECT_VERSION;
}

std::string EffectCacheKeyGenerator::generatePanelInfoVersionPattern(const std::string& panel) {
  // The tail may be empty, so the pattern also matches the plain version key.
  return generatePanelInfoVersionKey(panel) + kAnyTail;
}

std::string EffectCacheKeyGenerator::generateCategoryEffectKey(const std::string& panel,
                                                               const Text& category,
                                                               int32_t count,
                                                               int32_t cursor,
                                                               int32_t sortingPosition) {
  // Count stands before cursor here, the reverse of the panel info key: "p", "c", count 20, cursor
  // 0 and position 1 end in "c20_0_1".
  return panel + SEPARATOR + EffectConstants::KEY_EFFECT_CHANNEL + text(category) +
         std::to_string(count) + "_" + std::to_string(cursor) + "_" +
         std::to_string(sortingPosition);
}

std::string EffectCacheKeyGenerator::generateCategoryCachePattern(const std::string& panel) {
  // Stops before the category, so one removal takes all categories and pages of the panel.
  return panel + SEPARATOR + EffectConstants::KEY_EFFECT_CHANNEL + kAnyTail;
}

std::string EffectCacheKeyGenerator::generateCategoryVersionKey(const Text& panel,
                                                                const Text& category) {
  return text(panel) + SEPARATOR + EffectConstants::KEY_CATEGORY_VERSION + text(category);
}

std::string EffectCacheKeyGenerator::generateCategoryVersionPattern(const std::string& panel) {
  return panel + SEPARATOR + EffectConstants::KEY_CATEGORY_VERSION + kAnyTail;
}

std::string EffectCacheKeyGenerator::generateHotStickerKey() {
  return EffectConstants::KEY_HOT_GALLERY;
}

}  // namespace lookhub::util
