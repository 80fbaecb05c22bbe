// BaseNetworkTask: the server request every network task fills in: build the request once,
// send it through the configuration's network client, read the body into the envelope,
// fail at once on a non-zero status code, retry a missing, empty or unreadable answer or an
// unusable payload up to getRetryCount attempts, and report the payload or the failure to
// the listener registered under the task flag (on the main looper).
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/byte_conversions.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/net_response_checker.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/runtime/json_converter.h"

namespace lookhub::task {

// What an envelope hands to its listener: its payload, or the envelope itself where the
// envelope is its own payload (getResponseData gives `this`).
template <typename Envelope>
struct EnvelopeResult {
  using Data = decltype(std::declval<const Envelope&>().getResponseData());
  static constexpr bool kSelf = std::is_pointer_v<std::decay_t<Data>>;
  using Type = std::conditional_t<kSelf, std::shared_ptr<Envelope>, std::decay_t<Data>>;

  static Type of(const std::shared_ptr<Envelope>& envelope) {
    if constexpr (kSelf)
      return envelope;
    else
      return envelope->getResponseData();
  }
  static bool present(const Type& value) {
    if constexpr (std::is_same_v<Type, bool>)
      return true;
    else
      return static_cast<bool>(value);
  }
};

template <typename Envelope>
class BaseNetworkTask : public BaseTask {
 public:
  using Result = typename EnvelopeResult<Envelope>::Type;
  using Client = bridge::network::INetworkClient;
  using Converter = bridge::jsonconverter::IJsonConverter;

  BaseNetworkTask(std::shared_ptr<Client> networkClient,
                  std::shared_ptr<Converter> jsonConverter,
                  std::shared_ptr<listener::CallbackManager> callbackManager,
                  std::optional<std::string> taskFlag)
      : BaseTask(taskFlag, callbackManager),
        networkClient_(std::move(networkClient)),
        jsonConverter_(std::move(jsonConverter)),
        taskFlag_(std::move(taskFlag)) {}
  // Sends through the configuration's network client and JSON converter and reports to its
  // listener registry.
  BaseNetworkTask(const EffectConfig& config, std::optional<std::string> taskFlag)
      : BaseNetworkTask(config.get_effectNetWorker()->get(),
                        config.get_jsonConverter(),
                        config.callbackManager(),
                        std::move(taskFlag)) {}

 protected:
  virtual void onFailure(const std::optional<std::string>& requestUrl,
                         const std::optional<std::string>& secondUrl,
                         std::shared_ptr<model::ExceptionResult> failure) {
    deliverFailure(std::move(failure));
  }
  // Reads the answer's body as the envelope record (tasks read their answers alike; one
  // whose body is not JSON of its envelope overrides this).
  virtual std::shared_ptr<Envelope> parseResponse(const std::shared_ptr<Converter>& /*converter*/,
                                                  const std::string& body) {
    return model::json::decodeFromString<Envelope>(body);
  }
  virtual std::shared_ptr<bridge::network::NetRequest> buildRequest() = 0;
  virtual int32_t getFailCode() { return ErrorConstants::CODE_DOWNLOAD_ERROR; }
  virtual int32_t getRetryCount() { return 1; }
  // Delivers the payload; a usable envelope without one is a failure (getFailCode).
  virtual void onSuccess(int64_t startTime,
                         int64_t responseTime,
                         int64_t parseTime,
                         const std::shared_ptr<Envelope>& envelope) {
    Result result = EnvelopeResult<Envelope>::of(envelope);
    if (!EnvelopeResult<Envelope>::present(result)) {
      onFailure(std::nullopt, std::nullopt,
                std::make_shared<model::ExceptionResult>(getFailCode()));
      return;
    }
    if (!taskFlag_ || !callbackManager())
      return;
    auto manager = callbackManager();
    const std::string flag = *taskFlag_;
    runOnMainThread([manager, flag, result] {
      if (auto listener = manager->getLookHubBaseListener<Result>(flag))
        listener->onSuccess(result);
      manager->removeLookHubBaseListener(flag);
    });
  }
  void onCancel() override {
    if (taskFlag_ && callbackManager())
      callbackManager()->removeLookHubBaseListener(*taskFlag_);
  }

  void execute() override {
    const int64_t start = now();
    std::shared_ptr<bridge::network::NetRequest> request;
    int32_t attempts;
    try {
      attempts = getRetryCount();
      request = buildRequest();
    } catch (const tessel::foundation::Exception&) {
      onFailure(std::nullopt, std::nullopt,
                std::make_shared<model::ExceptionResult>(std::current_exception()));
      return;
    }
    std::optional<std::string> lastMessage;
    // Fewer than one attempt fails at once, without a request.
    while (attempts > 0) {
      if (isCanceled())
        return;
      const bool last = attempts == 1;
      --attempts;
      try {
        if (attempt(*request, start, lastMessage))
          return;
      } catch (const tessel::foundation::Exception& error) {
        if (last || dynamic_cast<const exception::StatusCodeException*>(&error)) {
          // Logged before the failure is posted: once posted, the main looper may drop the
          // last reference to the exception.
          tessel::foundation::logger::Logger::e("BaseNetworkTask", "fetch from network failed",
                                                &error);
          onFailure(request->get_url(), request->get_url(),
                    std::make_shared<model::ExceptionResult>(std::current_exception()));
          return;
        }
      }
    }
    auto failure = std::make_shared<model::ExceptionResult>(getFailCode());
    if (lastMessage)
      failure->set_msg(lastMessage);
    onFailure(std::nullopt, std::nullopt, failure);
  }

 protected:
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // One attempt: true when it reported; false to go on. Failures throw.
  bool attempt(const bridge::network::NetRequest& request,
               int64_t start,
               std::optional<std::string>& lastMessage) {
    std::shared_ptr<bridge::network::NetResponse> response =
        networkClient_ ? networkClient_->fetchFromNetwork(request) : nullptr;
    if (!response)
      throw exception::NetException(-2, std::string("net response returned null!"));
    const int64_t responseTime = now();
    const std::string body = response->get_bodyStream()
                                 ? extension::convertToString(*response->get_bodyStream())
                                 : std::string();
    if (body.empty())
      throw exception::NetException(-2, std::string("net response returned empty response!"));
    if (!jsonConverter_)
      throw tessel::foundation::Exception("json converter is null");
    std::shared_ptr<Envelope> envelope = parseResponse(jsonConverter_, body);
    if (!envelope)
      throw exception::JsonException(std::string("json parser returned null!"));
    const int64_t parseTime = now();
    if (envelope->getStatusCode() != 0) {
      throw exception::StatusCodeException(envelope->getStatusCode(),
                                           envelope->getResponseMessage());
    }
    if (envelope->checkValue()) {
      onSuccess(start, responseTime, parseTime, envelope);
      return true;
    }
    lastMessage = envelope->getResponseMessage();
    return false;
  }

 private:
  std::shared_ptr<Client> networkClient_;
  std::shared_ptr<Converter> jsonConverter_;
  std::optional<std::string> taskFlag_;
};

}  // namespace lookhub::task
