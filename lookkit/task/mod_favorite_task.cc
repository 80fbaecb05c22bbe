/*
 * Sends one favourite change as a JSON POST and, on success, hands the caller back its own id
 * list. The constructor settles the ids and the flag, buildRequest turns them into the body, and
 * onSuccess delivers under the same flag.
 */
#include "lookkit/task/mod_favorite_task.h"

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

// The base gets a copy of taskFlag because onSuccess needs the text again from taskFlag_. A null
// id list becomes an empty one, so buildRequest can dereference effectIds_ without a check.
ModFavoriteTask::ModFavoriteTask(std::shared_ptr<EffectConfig> config,
                                 std::optional<std::string> panel,
                                 std::string taskFlag,
                                 Ids effectIds,
                                 std::shared_ptr<StringMap> extraParams,
                                 bool isFavorite)
    : BaseNetworkTask(*config, taskFlag),
      config_(std::move(config)),
      panel_(std::move(panel)),
      taskFlag_(std::move(taskFlag)),
      effectIds_(effectIds ? std::move(effectIds) : std::make_shared<std::vector<std::string>>()),
      extraParams_(std::move(extraParams)),
      isFavorite_(isFavorite) {}

std::shared_ptr<bridge::network::NetRequest> ModFavoriteTask::buildRequest() {
  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  if (panel_)
    params.put(EffectConfig::KEY_PANEL, *panel_);
  // Request parameters are texts: the id list goes as its JSON array text.
  params.put(EffectConfig::KEY_EFFECT_IDS, util::toJsonIdArray(*effectIds_));
  params.put(EffectConfig::KEY_TYPE, std::string(isFavorite_ ? "1" : "0"));
  // Merged last, so an extra parameter with the key "type" replaces the value set above.
  recipe::mergeExtra(params, extraParams_);
  auto body = std::make_shared<bridge::network::NetRequest::TextMap>();
  params.forEach([&](const std::string& key, const std::optional<std::string>& value) {
    // The body map holds plain strings, so a parameter without a value is left out rather than
    // sent as empty text.
    if (value)
      (*body)[key] = *value;
  });
  return std::make_shared<bridge::network::NetRequest>(
      recipe::serviceAddress(*config_, NetConstants::PATH_FAVORITE),
      bridge::network::HTTPMethod::POST, nullptr, body, std::string("application/json"));
}

void ModFavoriteTask::onSuccess(int64_t /*startTime*/,
                                int64_t /*responseTime*/,
                                int64_t /*parseTime*/,
                                const std::shared_ptr<Response>& /*envelope*/) {
  // The answer's content is not read: the ids delivered are the ones held since construction.
  deliverSuccess(config_->callbackManager(), taskFlag_, effectIds_);
}

}  // namespace lookhub::task
