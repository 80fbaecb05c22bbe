/*
 * Compares, hashes and prints fetch arguments by their contents, so two separately built sets with
 * equal values are interchangeable.
 */
#include "lookkit/task/effect_fetcher.h"

#include "lookkit/runtime/value_hash.h"

namespace lookhub::bridge {

bool EffectFetcherArguments::equals(const core::Object* other) const {
  const auto* that = dynamic_cast<const EffectFetcherArguments*>(other);
  if (!that)
    return false;
  // The pointer comparison settles the same object and two nulls; one null against an effect is
  // unequal.
  const bool sameEffect = effect_ == that->effect_ ||
                          (effect_ && that->effect_ && effect_->equals(that->effect_.get()));
  return sameEffect && core::stringListsEqual(downloadUrl_, that->downloadUrl_) &&
         effectDir_ == that->effectDir_;
}

// Must cover the same three fields as equals(), so that equal arguments hash alike. A null effect
// contributes 0.
int32_t EffectFetcherArguments::hashCode() const {
  const int32_t effectHash = effect_ ? effect_->hashCode() : 0;
  return core::combineHash(core::combineHash(effectHash, core::stringListHash(downloadUrl_)),
                           core::stringHash(effectDir_));
}

std::string EffectFetcherArguments::toString() const {
  return "EffectFetcherArguments(effect=" + (effect_ ? effect_->toString() : "null") +
         ", downloadUrl=" + core::stringListText(downloadUrl_) +
         ", effectDir=" + effectDir_.value_or("null") + ")";
}

}  // namespace lookhub::bridge
