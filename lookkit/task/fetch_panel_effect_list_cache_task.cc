/*
 * Answers a panel request from the effect cache alone. execute looks up the stored text by channel
 * and panel, decodes it, builds the channel response and delivers it to the listener registered
 * under the task flag. A missing cache, a missing entry and an unreadable entry all end in onFail
 * with the same invalid-cache code.
 */
#include "lookkit/task/fetch_panel_effect_list_cache_task.h"

#include <new>

#include "lookkit/exec/delivery.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/build_effect_channel_response.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;

// The flag is copied into the base and moved into the member afterwards; bases are initialised
// first, so the copy is taken while the string is still intact.
FetchPanelEffectListCacheTask::FetchPanelEffectListCacheTask(std::shared_ptr<EffectConfig> config,
                                                             std::string panel,
                                                             std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      config_(std::move(config)),
      panel_(std::move(panel)),
      taskFlag_(std::move(taskFlag)) {}

void FetchPanelEffectListCacheTask::execute() {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  if (!cache) {
    onFail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_CACHE));
    return;
  }
  const std::string key =
      util::EffectCacheKeyGenerator::generatePanelKey(config_->get_channel(), panel_);
  const std::optional<std::string> text = cache->queryToValue(key);
  if (!text) {
    onFail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_CACHE));
    return;
  }
  // Stays null when there is no JSON converter; that case fails below but leaves the stored text
  // in place.
  std::shared_ptr<model::EffectChannelModel> channel;
  try {
    if (config_->get_jsonConverter())
      channel = model::json::decodeFromString<model::EffectChannelModel>(*text);
  } catch (const std::bad_alloc&) {
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Parse Exception: " + tessel::foundation::DescribeError(error));
    // Removing the text that failed to decode keeps a later run from tripping over it again.
    if (std::shared_ptr<cache::ICache> current = config_->get_cache()->get())
      current->remove(key);
    channel = nullptr;
  }
  if (!channel) {
    onFail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_CACHE));
    return;
  }
  channel->checkValued();
  // The last argument is true for a list read from the cache; the network task passes false.
  std::shared_ptr<model::EffectChannelResponse> response =
      model::util::BuildEffectChannelResponse(panel_, config_->get_effectDir(), true)
          .buildChannelResponse(*channel);
  deliverSuccess(config_->callbackManager(), taskFlag_, response);
}

void FetchPanelEffectListCacheTask::onCancel() {
  dropListener(config_->callbackManager(), taskFlag_);
}

// The empty response pointer is spelled out with its type because the failure goes through the
// same typed delivery as a success.
void FetchPanelEffectListCacheTask::onFail(std::shared_ptr<model::ExceptionResult> failure) {
  deliverFail(config_->callbackManager(), taskFlag_,
              std::shared_ptr<model::EffectChannelResponse>(), std::move(failure));
}

}  // namespace lookhub::task
