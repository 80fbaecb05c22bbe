/*
 * Chains follow-up work between a finished request and the caller's listener. A panel list becomes
 * the hub's current channel, then is either passed on or cut to a batch, and a second listener
 * turns that batch's download into the final answer. Id lists and scanned codes likewise start a
 * download from their success callback. A failure ends the chain and goes to the caller's
 * listener, if there is one.
 */
#include "lookkit/hub/look_hub_listeners.h"

#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/effect_download_manager.h"

namespace lookhub::detail {

namespace {

constexpr size_t kPanelBatchSize = 10;

// Two null references count as the same effect; a null and a non-null one do not.
bool sameEffect(const EffectRef& a, const EffectRef& b) {
  return a == b || (a && b && a->equals(b.get()));
}

bool containsEffect(const std::vector<EffectRef>& list, const EffectRef& effect) {
  for (const EffectRef& item : list) {
    if (sameEffect(item, effect))
      return true;
  }
  return false;
}

}  // namespace

void PanelListListener::onSuccess(Channel response) {
  lookHub_->setCurrentEffectChannel(response);
  if (!download_) {
    if (listener_)
      listener_->onSuccess(response);
    return;
  }
  const std::vector<EffectRef> downloading =
      repository::EffectDownloadManager::getInstance().downloadingEffects();
  auto batch = std::make_shared<model::RecordList<model::Effect>>();
  for (const EffectRef& effect : *response->get_all_category_effects()) {
    // The limit counts accepted effects, not visited ones: if the first 3 of 25 are already
    // downloading, the batch holds the 4th to the 13th.
    if (batch->size() == kPanelBatchSize)
      break;
    if (!containsEffect(downloading, effect))
      batch->push_back(effect);
  }
  lookHub_->downloadEffectList(batch, std::make_shared<PanelBatchListener>(response, listener_),
                               nullptr);
}

void PanelListListener::onFail(Channel response, Failure failure) {
  if (listener_)
    listener_->onFail(response, failure);
}

void PanelBatchListener::onSuccess(Effects effects) {
  // Changes the response object in place, so every holder of this pointer sees the reduced lists.
  // A category with no delivered effect stays in the response with an empty list.
  response_->set_all_category_effects(effects);
  for (const auto& category : *response_->get_category_responses()) {
    if (!category)
      continue;
    auto kept = std::make_shared<model::RecordList<model::Effect>>();
    for (const EffectRef& effect : *category->get_total_effects()) {
      if (containsEffect(*effects, effect))
        kept->push_back(effect);
    }
    category->set_total_effects(kept);
  }
  if (listener_)
    listener_->onSuccess(response_);
}

void PanelBatchListener::onFail(Effects, Failure failure) {
  // Passes null because response_ still lists effects that were not downloaded.
  if (listener_)
    listener_->onFail(nullptr, failure);
}

void PanelCacheListener::onSuccess(Channel response) {
  lookHub_->setCurrentEffectChannel(response);
  if (listener_)
    listener_->onSuccess(response);
}

void PanelCacheListener::onFail(Channel response, Failure failure) {
  if (listener_)
    listener_->onFail(response, failure);
}

void IdListDownloadListener::onSuccess(Effects effects) {
  lookHub_->downloadEffectList(effects, listener_, nullptr);
}

void IdListDownloadListener::onFail(Effects effects, Failure failure) {
  if (listener_)
    listener_->onFail(effects, failure);
}

void FirstEffectListener::onSuccess(Effects effects) {
  if (!listener_)
    return;
  // An empty list has no front element, so a successful fetch without effects is answered as a
  // failure.
  if (!effects || effects->empty()) {
    listener_->onFail(nullptr,
                      std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_UNKNOW));
    return;
  }
  listener_->onSuccess(effects->front());
}

void FirstEffectListener::onFail(Effects, Failure failure) {
  if (listener_)
    listener_->onFail(nullptr, failure);
}

void QrCodeListener::onSuccess(EffectRef effect) {
  // The wrapper adapts the caller's plain listener to the fetch listener type that fetchEffect
  // takes.
  lookHub_->fetchEffect(effect, std::make_shared<QrCodeDownloadListener>(listener_));
}

void QrCodeListener::onFail(EffectRef effect, Failure failure) {
  if (listener_)
    listener_->onFail(effect, failure);
}

void QrCodeDownloadListener::onSuccess(EffectRef effect) {
  if (listener_ && effect)
    listener_->onSuccess(effect);
}

void QrCodeDownloadListener::onFail(EffectRef effect, Failure failure) {
  if (listener_)
    listener_->onFail(effect, failure);
}

}  // namespace lookhub::detail
