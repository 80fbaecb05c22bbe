/*
 * Checks whether a panel, a category or the panel info has changed on the server since its version
 * was last stored. The run reads the stored version from the cache and, if there is none, answers
 * at once without the network. Otherwise it puts that version in the shared holder, builds a
 * request from it and reports the parsed response. Every outcome except a cancelled run goes
 * through onSuccess or onFailure, unless an exception of a type execute does not catch leaves it.
 */
#include "lookkit/task/check_update_task.h"

#include <new>

#include "lookkit/exec/effect_request_util.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/settings.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/fetch_panel_effect_list_task.h"
#include "lookkit/task/net_constants.h"
#include "lookkit/task/request_recipe.h"

namespace lookhub::task {

using tessel::foundation::logger::Logger;
using util::EffectCacheKeyGenerator;

// The base class is initialised before the members, so config is dereferenced there while it still
// holds the object and is moved only afterwards. It must not be null.
CheckUpdateTask::CheckUpdateTask(std::shared_ptr<EffectConfig> config,
                                 std::optional<std::string> panel,
                                 std::optional<std::string> category,
                                 int32_t checkType,
                                 std::shared_ptr<StringMap> extraParams,
                                 std::shared_ptr<VersionHolder> storedVersion,
                                 std::string taskFlag)
    : BaseNetworkTask(*config, std::move(taskFlag)),
      config_(std::move(config)),
      panel_(std::move(panel)),
      category_(std::move(category)),
      checkType_(checkType),
      extraParams_(std::move(extraParams)),
      storedVersion_(std::move(storedVersion)) {}

std::string CheckUpdateTask::versionKey() const {
  switch (checkType_) {
    case TYPE_CATEGORY:
      return EffectCacheKeyGenerator::generateCategoryVersionKey(panel_, category_);
    case TYPE_PANEL_INFO:
      return EffectCacheKeyGenerator::generatePanelInfoVersionKey(panel_);
    default:
      // Any other check type uses the effect list task's own key function, so both tasks agree on
      // the cache entry.
      return FetchPanelEffectListTask::versionKey(panel_);
  }
}

// No cache, no entry, no JSON converter and unreadable text all give null, which execute treats
// alike as having no stored version.
std::shared_ptr<model::CheckUpdateVersionModel> CheckUpdateTask::readStoredVersion() const {
  std::shared_ptr<cache::ICache> cache = config_->get_cache()->get();
  if (!cache)
    return nullptr;
  const std::optional<std::string> text = cache->queryToValue(versionKey());
  if (!text || !config_->get_jsonConverter())
    return nullptr;
  try {
    return model::json::decodeFromString<model::CheckUpdateVersionModel>(*text);
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, the base of std::bad_alloc, which
    // would otherwise turn it into a null result.
    throw;  // running out of memory is fatal, never an ordinary failure
  } catch (const std::exception& error) {
    Logger::e(TAG, "Json Parse Exception: " + tessel::foundation::DescribeError(error));
    return nullptr;
  }
}

// Covers failures that come without an exception: no client, no response or body stream, an empty
// body, no converter, or no parsed answer. Thrown errors are reported in execute with the
// exception itself.
void CheckUpdateTask::fail() {
  onFailure(std::nullopt, std::nullopt,
            std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_DOWNLOAD_ERROR));
}

void CheckUpdateTask::execute() {
  std::shared_ptr<model::CheckUpdateVersionModel> stored = readStoredVersion();
  if (!stored) {
    // With nothing to compare against, a locally made answer is delivered and the version holder
    // is left untouched.
    onSuccess(0, 0, 0,
              std::make_shared<model::net::EffectCheckUpdateResponse>(-1, true, std::nullopt, 0));
    return;
  }
  // Must come before buildRequest, which reads the version back from this holder.
  storedVersion_->set(stored->get_version());
  // The only cancellation check in this method: once past it, the request is carried through and
  // its result reported.
  if (isCanceled())
    return;
  try {
    std::shared_ptr<bridge::network::NetRequest> request = buildRequest();
    std::shared_ptr<bridge::network::INetworkClient> client = config_->get_effectNetWorker()->get();
    if (!client)
      return fail();
    std::shared_ptr<bridge::network::NetResponse> response = client->fetchFromNetwork(*request);
    if (!response || !response->get_bodyStream())
      return fail();
    const std::string body = extension::convertToString(*response->get_bodyStream());
    if (body.empty() || !config_->get_jsonConverter())
      return fail();
    std::shared_ptr<model::net::EffectCheckUpdateResponse> answer =
        parseResponse(config_->get_jsonConverter(), body);
    if (!answer)
      return fail();
    onSuccess(0, 0, 0, answer);
  } catch (const tessel::foundation::Exception& error) {
    onFailure(std::nullopt, std::nullopt,
              std::make_shared<model::ExceptionResult>(std::current_exception()));
    Logger::e(TAG, "checkUpdate Failed: " + tessel::foundation::DescribeError(error));
  }
}

std::shared_ptr<bridge::network::NetRequest> CheckUpdateTask::buildRequest() {
  const std::string& effectDir = config_->get_effectDir();
  // The settings sit inside the effect folder when one is configured: "/data/fx" gives "/data/fx/"
  // followed by SETTINGS_NAME, and an empty folder gives the bare name.
  const std::string settingsName =
      effectDir.empty() ? SETTINGS_NAME : effectDir + "/" + SETTINGS_NAME;
  std::shared_ptr<settings::Setttings> settings =
      settings::SettingsFactory::getInstance().createSettings(settingsName);
  const std::string seen = settings->getString(KEY_APP_VERSION, "");
  // The stored version is sent only while the app version matches the one remembered. If "1.0" is
  // remembered and the app is now "1.1", "1.1" is saved and an empty version goes out; the next
  // run finds them equal and sends the stored version again. A configuration without an app
  // version never counts as unchanged.
  const bool unchanged = config_->get_appVersion() && seen == *config_->get_appVersion();
  if (!unchanged)
    settings->putString(KEY_APP_VERSION, config_->get_appVersion().value_or(""));

  util::RequestParams params = util::EffectRequestUtil::addCommonParams(*config_);
  params.put(EffectConfig::KEY_PANEL, panel_.value_or("default"));
  if (checkType_ == TYPE_CATEGORY)
    params.put(EffectConfig::KEY_CATEGORY, category_.value_or("hot"));
  params.put(EffectConfig::KEY_VERSION,
             unchanged ? storedVersion_->get().value_or("") : std::string());
  recipe::mergeExtra(params, extraParams_);
  if (config_->get_testStatus())
    params.put(EffectConfig::KEY_TEST_STATUS, config_->get_testStatus());
  // Panel info checks share the panel path with plain panel checks; the two differ only in the key
  // their stored version is read from.
  const char* path = checkType_ == TYPE_CATEGORY ? NetConstants::PATH_CATEGORY_CHECK
                                                 : NetConstants::PATH_PANEL_CHECK;
  return recipe::getRequest(*config_, params, path);
}

}  // namespace lookhub::task
