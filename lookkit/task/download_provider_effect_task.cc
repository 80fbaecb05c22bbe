/*
 * Downloads one provider sticker into the effect folder and reports the result to the listener
 * registered under the task flag. execute first settles the target path, then calls attempt until
 * one succeeds or the allowed number is used up. attempt signals failure by throwing, and the last
 * exception becomes the reported failure. Progress is posted to the main thread while the body is
 * being written.
 */
#include "lookkit/task/download_provider_effect_task.h"

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/download/byte_read_file_input_stream.h"
#include "lookkit/storage/util/file_utils.h"
#include "lookkit/task/provider_sticker_paths.h"

namespace lookhub::task {

namespace {

constexpr char kTag[] = "DownloadProviderEffectTask";

using tessel::foundation::logger::Logger;

}  // namespace

DownloadProviderEffectTask::DownloadProviderEffectTask(
    std::shared_ptr<EffectConfig> effectConfig,
    std::shared_ptr<model::ProviderEffect> providerEffect,
    std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      effectConfig_(std::move(effectConfig)),
      providerEffect_(std::move(providerEffect)),
      taskFlag_(std::move(taskFlag)) {}

void DownloadProviderEffectTask::execute() {
  if (!providerEffect_)
    return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_NULL));
  const std::string& folder = effectConfig_->get_effectDir();
  const std::optional<std::string>& preset = providerEffect_->get_path();
  // A path already set on the sticker is kept if it lies inside the effect folder; otherwise one
  // is derived from the id and stored in the shared object. Either way attempt can dereference the
  // path, and nothing is requested for a target that was refused.
  if (preset && !preset->empty()) {
    if (!sticker::isInsideFolder(folder, *preset)) {
      Logger::e(kTag, "sticker path outside the effect folder: " + *preset);
      return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_ID));
    }
  } else {
    std::optional<std::string> path = sticker::localPath(folder, providerEffect_->get_id());
    if (!path) {
      Logger::e(kTag, "sticker id is not a plain name: " + providerEffect_->get_id());
      return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_ID));
    }
    providerEffect_->set_path(std::move(path));
  }
  const std::string url = util::EffectUtils::getUrl(*providerEffect_);
  // The count covers all tries, not just the repeats: 3 means at most three requests, and 0 skips
  // the loop and ends with CODE_DOWNLOAD_ERROR.
  const int32_t attempts = effectConfig_->get_retryCount();
  std::exception_ptr last;
  for (int32_t i = 0; i < attempts; ++i) {
    // Returns without a report, as onCancel drops the listener.
    if (isCanceled())
      return;
    try {
      attempt(url);
      deliverSuccess(effectConfig_->callbackManager(), taskFlag_, providerEffect_);
      return;
    } catch (const tessel::foundation::Exception& error) {
      Logger::e(kTag, "download " + url + " failed, attempt " + std::to_string(i + 1), &error);
      // Keeps the exception alive beyond the catch block, so it can be wrapped after the loop.
      // Exceptions of other types are not caught here and end the task's retries.
      last = std::current_exception();
    }
  }
  // Every attempt failed (or none was allowed): the last failure, never silence.
  auto failure =
      last
          ? std::make_shared<model::ExceptionResult>(last, std::nullopt, std::nullopt, std::nullopt)
          : std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_DOWNLOAD_ERROR);
  failure->setTrackParams(url, std::string(), std::string());
  fail(std::move(failure));
}

// Makes one try and returns normally only when the whole body has been written. It needs the path
// that execute has set.
void DownloadProviderEffectTask::attempt(const std::string& url) {
  std::shared_ptr<bridge::network::INetworkClient> client =
      effectConfig_->get_effectNetWorker()->get();
  std::shared_ptr<bridge::network::NetResponse> response =
      client ? client->fetchFromNetwork(bridge::network::NetRequest(url)) : nullptr;
  // A missing network client ends here too, since it yields a null response.
  if (!response)
    throw exception::NetException(-2, std::string("net response returned null!"));
  const int32_t status = response->get_statusCode();
  // Any status but 200 is a failure, other 2xx codes included. A 404 without a message from the
  // client is reported as "status code is 404".
  if (status != 200) {
    throw exception::NetException(
        status, response->get_errorMsg().value_or("status code is " + std::to_string(status)));
  }
  download::ByteReadFileInputStream body(response->get_bodyStream());
  util::FileUtils::streamToWholeFile(
      *providerEffect_->get_path(), body, response->get_contentLength(),
      [this](int32_t percent, int64_t total) { reportProgress(percent, total); });
}

// The listener is looked up when the posted call runs and hears progress only if it implements the
// progress interface; others are skipped silently.
void DownloadProviderEffectTask::reportProgress(int32_t percent, int64_t total) {
  std::shared_ptr<listener::CallbackManager> manager = effectConfig_->callbackManager();
  if (!manager)
    return;
  runOnMainThread([manager, flag = taskFlag_, sticker = providerEffect_, percent, total] {
    using ProgressListener = listener::IDownloadProviderEffectProgressListener;
    if (auto listener = std::dynamic_pointer_cast<ProgressListener>(manager->get(flag)))
      listener->onProgress(sticker, percent, total);
  });
}

void DownloadProviderEffectTask::fail(std::shared_ptr<model::ExceptionResult> failure) {
  deliverFail(effectConfig_->callbackManager(), taskFlag_, providerEffect_, std::move(failure));
}

void DownloadProviderEffectTask::onCancel() {
  dropListener(effectConfig_->callbackManager(), taskFlag_);
}

}  // namespace lookhub::task
