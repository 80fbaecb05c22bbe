/*
 * Answers from stored data which effects of a panel have their package in the cache, and whether
 * one given effect does. The panel task decodes the stored list in readStoredList, then execute
 * filters it by cache lookup and regroups what is left under the stored categories. Each normal
 * return from either execute follows one delivery for the task's flag, a success or a failure, and
 * onCancel drops the listener kept under that flag.
 */
#include "lookkit/task/fetch_downloaded_effect_list_task.h"

#include <new>

#include "lookkit/exec/delivery.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;
using Effects = model::RecordList<model::Effect>;

FetchDownloadedEffectListTask::FetchDownloadedEffectListTask(std::shared_ptr<EffectConfig> config,
                                                             std::optional<std::string> panel,
                                                             std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      panel_(std::move(panel)),
      taskFlag_(std::move(taskFlag)) {}

// Gives null for a missing cache, a missing entry, a missing converter and unreadable text alike,
// so execute reports one code for all four.
std::shared_ptr<model::EffectChannelModel> FetchDownloadedEffectListTask::readStoredList() const {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  if (!cache)
    return nullptr;
  const std::optional<std::string> text = cache->queryToValue(
      util::EffectCacheKeyGenerator::generatePanelKey(config_->get_channel(), panel_));
  if (!text || !config_->get_jsonConverter())
    return nullptr;
  // bad_alloc derives from std::exception, so its handler has to come first; otherwise the general
  // one would swallow it and return null.
  try {
    return model::json::decodeFromString<model::EffectChannelModel>(*text);
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Parse Exception: " + tessel::foundation::DescribeError(error));
    return nullptr;
  }
}

void FetchDownloadedEffectListTask::execute() {
  if (!panel_ || panel_->empty())
    return onFail(ErrorConstants::CODE_PANEL_NULL);
  std::shared_ptr<model::EffectChannelModel> channel = readStoredList();
  if (!channel)
    return onFail(ErrorConstants::CODE_INVALID_EFFECT_CACHE);
  channel->checkValued();
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  auto downloaded = std::make_shared<Effects>();
  // The cache is asked by get_id, while the categories below match by get_effect_id, so the two
  // identifiers must not be swapped. Without a cache nothing passes and the list stays empty.
  for (const auto& effect : *channel->get_effect_list()) {
    if (effect && cache && cache->has(effect->get_id()))
      downloaded->push_back(effect);
  }
  auto response = std::make_shared<model::EffectChannelResponse>(panel_);
  // Nothing downloaded is still a success: the response then carries the panel alone, with no
  // categories or panel model set.
  if (downloaded->empty()) {
    deliverSuccess(config_->callbackManager(), taskFlag_, response);
    return;
  }
  response->set_all_category_effects(downloaded);
  auto categories = std::make_shared<model::RecordList<model::EffectCategoryResponse>>();
  for (const auto& category : *channel->get_category_list()) {
    if (!category || !category->checkValued())
      continue;
    auto total = std::make_shared<Effects>();
    if (category->get_effects()) {
      // The order follows the category's ids, not the downloaded list: ids c, a, x against
      // downloaded a, b, c give c, a. An id with no downloaded effect adds nothing, and a repeated
      // id adds its effect again.
      for (const std::string& id : *category->get_effects()) {
        for (const auto& effect : *downloaded) {
          if (effect->get_effect_id() == id)
            total->push_back(effect);
        }
      }
    }
    // A category left with no downloaded effects still gets an entry, with an empty list.
    auto entry = std::make_shared<model::EffectCategoryResponse>(
        category->get_id(), category->get_name(), category->get_key());
    entry->set_total_effects(total);
    entry->set_tags(category->get_tags() ? category->get_tags()
                                         : std::make_shared<model::StringList>());
    entry->set_tags_update_time(category->get_tags_updated_at());
    // Each entry gets the channel's whole collection list, filtered neither by category nor by
    // cache.
    entry->set_collection_effect(channel->get_collection_list());
    entry->set_is_default(category->get_is_default());
    entry->set_extra(category->get_extra());
    categories->push_back(entry);
  }
  response->set_category_responses(categories);
  response->set_panel_model(channel->get_panel_model());
  deliverSuccess(config_->callbackManager(), taskFlag_, response);
}

void FetchDownloadedEffectListTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

void FetchDownloadedEffectListTask::onFail(int32_t code) {
  deliverFail(config_->callbackManager(), taskFlag_,
              std::shared_ptr<model::EffectChannelResponse>(),
              std::make_shared<model::ExceptionResult>(code));
}

FetchEffectFromCacheTask::FetchEffectFromCacheTask(std::shared_ptr<EffectConfig> config,
                                                   std::shared_ptr<model::Effect> effect,
                                                   std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      effect_(std::move(effect)),
      taskFlag_(std::move(taskFlag)) {}

void FetchEffectFromCacheTask::execute() {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  // A null effect, a missing cache and a package not found all fall through to the same failure,
  // which hands the effect back with the code.
  if (effect_ && cache && cache->has(effect_->get_id())) {
    deliverSuccess(config_->callbackManager(), taskFlag_, effect_);
    return;
  }
  deliverFail(config_->callbackManager(), taskFlag_, effect_,
              std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_NULL));
}

void FetchEffectFromCacheTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

}  // namespace lookhub::task
