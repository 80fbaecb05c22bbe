/*
 * Requests the server's table of downloadable models and turns the answer into a ServerConfig for
 * the callback. execute drives the run: fetch builds the query, sends it, decodes the body and
 * flattens the table, and execute then passes the Outcome on. Failures take two routes. Those that
 * fetch returns inside the Outcome reach the callback alone, while an Exception it throws is first
 * reported to the listener and then handed to the same callback.
 */
#include "lookkit/task/fetch_model_list_task.h"

#include "lookkit/exec/byte_conversions.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/foundation/utils/stopwatch.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/records.h"
#include "lookkit/task/model_download_event_listener.h"
#include "lookkit/task/net_constants.h"

namespace lookhub::task {

using tessel::foundation::Exception;
using tessel::foundation::IllegalStateException;

std::string modelFileEnvStatus(const EffectConfig& config) {
  const auto& env = config.get_modelFileEnv();
  return env ? std::to_string(static_cast<int32_t>(*env)) : std::string("null");
}

FetchModelListTask::FetchModelListTask(
    std::shared_ptr<EffectConfig> config,
    std::shared_ptr<lookhub::algorithm::BuiltInResourceManager> builtInResourceManager,
    int32_t businessId,
    std::shared_ptr<Callback> callback)
    : BaseTask(std::nullopt, nullptr),
      config_(std::move(config)),
      builtInResourceManager_(std::move(builtInResourceManager)),
      businessId_(businessId),
      callback_(std::move(callback)) {}

// The business id is sent when it is positive: 7 adds busi_id=7, while 0 or a negative id leaves
// the parameter out.
util::RequestParams FetchModelListTask::buildQuery() const {
  util::RequestParams query;
  query.put(EffectConfig::KEY_SDK_VERSION, config_->get_sdkVersion().value_or(""));
  query.put(EffectConfig::KEY_DEVICE_TYPE, config_->get_deviceType().value_or(""));
  query.put(EffectConfig::KEY_STATUS, modelFileEnvStatus(*config_));
  if (businessId_ > 0)
    query.put("busi_id", std::to_string(businessId_));
  // The local configuration is optional: a missing or unreadable file sends no tag.
  try {
    // Without a resource manager the text stays empty and the tag is skipped, just as for a file
    // that yields nothing.
    std::optional<std::string> local = builtInResourceManager_
                                           ? builtInResourceManager_->readFile(LOCAL_CONFIG_FILE)
                                           : std::nullopt;
    if (local && config_->get_jsonConverter()) {
      if (auto tag = model::json::decodeFromString<model::TagInfo>(*local))
        query.put("tag", tag->get_tag());
    }
  } catch (const Exception&) {
  }
  util::EffectRequestUtil::addCommonParams(*config_).forEach(
      [&](const std::string& key, const std::optional<std::string>& value) {
        query.put(key, value);
      });
  return query;
}

namespace {

// A failure the listener is not told of: no answer text, or nothing read from it.
std::exception_ptr unreported(const char* message) {
  // The exception is wrapped without being thrown, so fetch can return it and the catch block in
  // execute, which would tell the listener, is not entered.
  return std::make_exception_ptr(Exception(message));
}

}  // namespace

FetchModelListTask::Outcome FetchModelListTask::fetch() {
  const std::string address = config_->get_host().value_or("null") + NetConstants::PATH_MODEL_LIST;
  const bridge::network::NetRequest request(
      util::NetworkUtils::buildRequestUrl(buildQuery(), address));
  std::shared_ptr<bridge::network::INetworkClient> client = config_->get_effectNetWorker()->get();
  std::shared_ptr<bridge::network::NetResponse> response =
      client ? client->fetchFromNetwork(request) : nullptr;
  // The stream is read once into a string because the emptiness check and the decoder both need
  // the text. The condition guards the dereference here, as the check for a missing response or
  // stream comes after it.
  const std::string body = response && response->get_bodyStream()
                               ? extension::convertToString(*response->get_bodyStream())
                               : std::string();
  if (!response || !response->get_bodyStream())
    return {nullptr, unreported("responseString return null when convertToString")};
  if (body.empty())
    return {nullptr, unreported("responseString is empty when convertToString")};
  // Without a JSON converter the answer stays null and ends as the same returned failure as a body
  // that decodes to null. An Exception from the decoder leaves fetch instead and is reported.
  std::shared_ptr<model::net::DownloadableModelResponse> answer;
  if (config_->get_jsonConverter())
    answer = model::json::decodeFromString<model::net::DownloadableModelResponse>(body);
  if (!answer)
    return {nullptr, unreported("result return null when parseResponse")};
  // A non-zero status is thrown rather than returned so that the listener hears of it; status 5
  // starts the message with "status code == 5".
  if (answer->getStatusCode() != 0) {
    throw IllegalStateException(
        "status code == " + std::to_string(answer->getStatusCode()) +
        " , indicates there is no model config from server, sdk version is " +
        config_->get_sdkVersion().value_or("null"));
  }
  const auto& data = answer->getResponseData();
  if (!data || !data->get_arithmetics()) {
    throw IllegalStateException(
        "status_code == 0 but data == null, indicates there may be an internal server error");
  }
  // One put is made per pair of requirement and model, so a requirement that lists two models is
  // put twice under the same key.
  model::ServerConfig::Table table;
  for (const auto& [requirement, models] : *data->get_arithmetics()) {
    for (const auto& info : *models)
      table.put(requirement, info);
  }
  return {std::make_shared<model::ServerConfig>(std::move(table)), nullptr};
}

void FetchModelListTask::report(bool success,
                                const std::optional<std::string>& error,
                                int64_t duration) const {
  if (const auto& listener = config_->get_modelDownloadEventListener())
    listener->onFetchModelList(success, error, duration, config_->get_sdkVersion());
}

// The request and the reading of the answer run inside the guard; the callback and the
// listener are called after it, so a callback that throws is not told of its own failure.
void FetchModelListTask::execute() {
  // Started ahead of the request, so the reported duration covers building the query, the network
  // and the decoding.
  const auto stopwatch = tessel::foundation::utils::Stopwatch::createStarted();
  if (isCanceled())
    return;
  Outcome outcome;
  try {
    // Outcome is declared outside the guard because both branches below read it after the handler
    // has ended; current_exception keeps the caught object alive until then.
    outcome = fetch();
  } catch (const Exception& error) {
    report(false, error.getMessage(), stopwatch.elapsedMillis());
    outcome.error = std::current_exception();
  }
  if (outcome.error) {
    if (callback_)
      callback_->onFail(outcome.error, businessId_);
    return;
  }
  // The callback runs before the success report, so the reported duration includes the time spent
  // in onResult, and a callback that throws leaves the success unreported.
  if (callback_)
    callback_->onResult(outcome.result, businessId_);
  report(true, std::nullopt, stopwatch.elapsedMillis());
}

}  // namespace lookhub::task
