/*
 * Looks up the record of one model by name with a single blocking request. runDirectly builds the
 * query, sends it through the configured client and decodes the body, returning null when one of
 * these steps fails. The result reaches only a direct caller, since execute runs the same method
 * and drops what it returns.
 */
#include "lookkit/task/fetch_model_info_by_name_task.h"

#include "lookkit/exec/byte_conversions.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/runtime/look_hub_encryptor.h"
#include "lookkit/task/fetch_model_list_task.h"
#include "lookkit/task/net_constants.h"

namespace lookhub::task::algorithm {

using tessel::foundation::logger::Logger;

FetchModelInfoByNameTask::FetchModelInfoByNameTask(std::shared_ptr<EffectConfig> effectConfig,
                                                   std::string modelName,
                                                   int32_t businessId,
                                                   std::optional<std::string> bigVersion,
                                                   std::optional<std::string> taskId)
    : BaseTask(std::move(taskId), nullptr),
      effectConfig_(std::move(effectConfig)),
      modelName_(std::move(modelName)),
      businessId_(businessId),
      bigVersion_(std::move(bigVersion)) {}

std::shared_ptr<model::algorithm::SingleAlgorithmModelResponse>
FetchModelInfoByNameTask::runDirectly() {
  try {
    const EffectConfig& config = *effectConfig_;
    util::RequestParams query;
    query.put(EffectConfig::KEY_SDK_VERSION, config.get_sdkVersion().value_or(""));
    query.put(EffectConfig::KEY_DEVICE_TYPE, config.get_deviceType().value_or(""));
    query.put(EffectConfig::KEY_DEVICE_PLATFORM, std::string("android"));
    query.put(EffectConfig::KEY_STATUS, modelFileEnvStatus(config));
    query.put("name", modelName_);
    // Only ids from 1 up are sent: 1 gives busi_id=1, while 0 and negative values leave the
    // parameter out.
    if (businessId_ >= 1)
      query.put("busi_id", std::to_string(businessId_));
    // The common parameters are copied in one by one after the task's own, and big_version follows
    // them when it is not blank.
    util::EffectRequestUtil::addCommonParams(config).forEach(
        [&](const std::string& key, const std::optional<std::string>& value) {
          query.put(key, value);
        });
    if (bigVersion_ && !lookhub::isBlank(*bigVersion_))
      query.put("big_version", bigVersion_);
    const bridge::network::NetRequest request(util::NetworkUtils::buildRequestUrl(
        query, config.get_host().value_or("null") + NetConstants::PATH_MODEL_INFO));
    // Checked before sending, so a configuration without a client gets its own code, distinct from
    // a request that brought nothing back.
    std::shared_ptr<bridge::network::INetworkClient> client = config.get_effectNetWorker()->get();
    if (!client) {
      onFail(model::ExceptionResult(ErrorConstants::CODE_NO_NETWORK));
      return nullptr;
    }
    std::shared_ptr<bridge::network::NetResponse> response = client->fetchFromNetwork(request);
    // A null response, a response without a stream and an empty stream all become an empty string,
    // and so share one error code.
    const std::string body = response && response->get_bodyStream()
                                 ? extension::convertToString(*response->get_bodyStream())
                                 : std::string();
    if (body.empty()) {
      onFail(model::ExceptionResult(ErrorConstants::CODE_DOWNLOAD_ERROR));
      return nullptr;
    }
    auto answer =
        model::json::decodeFromString<model::algorithm::SingleAlgorithmModelResponse>(body);
    // Decoding can fail in two ways: a null answer is handled here, an exception in the handler
    // below.
    if (!answer) {
      onFail(model::ExceptionResult(ErrorConstants::CODE_JSON_CONVERT_ERROR));
      return nullptr;
    }
    return answer;
  } catch (const tessel::foundation::Exception& error) {
    // The handler covers the whole method, so errors from building the query also end as a logged
    // failure and null.
    Logger::e(TAG, "fetch single model info failed!", &error);
    onFail(model::ExceptionResult(std::current_exception()));
    return nullptr;
  }
}

// Only logs; it does not end the request, so each caller must return null itself.
void FetchModelInfoByNameTask::onFail(const model::ExceptionResult& result) const {
  Logger::e(TAG, "fetch single model info failed!, " + result.toString());
}

}  // namespace lookhub::task::algorithm
