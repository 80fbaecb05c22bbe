/*
 * Walks the address prefixes of one resource and stops at the first that gets its file written.
 * execute() builds each address and hands it to download(), which fetches, checks the status and
 * writes the body. A failure comes back in two ways, as a returned exception pointer for a bad
 * answer and as a throw from the layers below, and execute() folds both into one "last failure". A
 * single delivery under the task flag ends the run, unless it was cancelled between addresses.
 */
#include "lookkit/task/download_resource_task.h"

#include <algorithm>
#include <cctype>

#include "lookkit/exec/delivery.h"
#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/util/request_util.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/download/byte_read_file_input_stream.h"
#include "lookkit/storage/util/file_utils.h"

namespace lookhub::task {

namespace {

using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;

// True for the empty string too, since all_of holds on an empty range. The unsigned char parameter
// matters: isspace is undefined for the negative values a plain char can hold.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// The base class is initialised first and gets a copy of the flag; moving it there would leave
// taskFlag_ empty.
DownloadResourceTask::DownloadResourceTask(std::shared_ptr<EffectConfig> effectConfig,
                                           std::shared_ptr<model::UrlModelWithPrefix> urlModel,
                                           std::string filePath,
                                           std::string taskFlag)
    : BaseTask(taskFlag, nullptr),
      effectConfig_(std::move(effectConfig)),
      urlModel_(std::move(urlModel)),
      filePath_(std::move(filePath)),
      taskFlag_(std::move(taskFlag)) {}

void DownloadResourceTask::execute() {
  if (!urlModel_ || !urlModel_->get_uri())
    return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_URL_NOT_EXIST));
  const std::string& uri = *urlModel_->get_uri();
  std::exception_ptr last;
  const model::StringListRef& prefixes = urlModel_->get_url_prefix();
  // A null prefix list is replaced by an empty vector, so the loop runs zero times and the code
  // falls through to the general download error.
  for (const std::string& prefix : prefixes ? *prefixes : std::vector<std::string>()) {
    if (isCanceled())
      return;
    // With a blank prefix the uri has to be a complete address by itself; otherwise the separator
    // is settled on the prefix before the uri is appended.
    const std::string url = isBlank(prefix) ? uri : util::joinUrlSeparator(prefix) + uri;
    Logger::d(TAG, "download " + url + " start!");
    try {
      std::exception_ptr failure = download(url);
      if (!failure) {
        deliverSuccess(effectConfig_->callbackManager(), taskFlag_, 1.0f);
        return;
      }
      // Later failures overwrite earlier ones: if the first prefix answers 404 and the second
      // throws, the listener is told of the second.
      last = failure;
    } catch (const tessel::foundation::Exception& error) {
      Logger::e(TAG, "download " + url + " failed!", &error);
      last = std::current_exception();
    }
  }
  fail(last ? std::make_shared<model::ExceptionResult>(last, std::nullopt, std::nullopt,
                                                       std::nullopt)
            : std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_DOWNLOAD_ERROR));
}

std::exception_ptr DownloadResourceTask::download(const std::string& url) {
  std::shared_ptr<bridge::network::INetworkClient> client =
      effectConfig_->get_effectNetWorker()->get();
  std::shared_ptr<bridge::network::NetResponse> response =
      client ? client->fetchFromNetwork(bridge::network::NetRequest(url)) : nullptr;
  // Exactly 200 counts; a 204 or 206 is treated as a failure and leaves the file at filePath_
  // untouched.
  if (response && response->get_statusCode() == 200) {
    const FileManager& files = FileManager::getInstance();
    if (files.exists(filePath_))
      files.remove(filePath_);
    // A file that cannot be made or written whole (a full disk) fails the address, and no
    // partial archive stays behind.
    download::ByteReadFileInputStream body(response->get_bodyStream());
    util::FileUtils::streamToWholeFile(filePath_, body, 0, nullptr);
    return nullptr;
  }
  const std::optional<std::string> message =
      response ? response->get_errorMsg() : std::optional<std::string>();
  Logger::e(TAG,
            "download " + url + " failed! errorMsg: " + message.value_or("null") + ". retrying");
  // Reached without a client as well as without an answer, because both leave response null; the
  // two cases share status -2.
  if (!response) {
    return std::make_exception_ptr(
        exception::NetException(-2, std::string("net response returned null!")));
  }
  const int32_t status = response->get_statusCode();
  // The client's own message wins; a 404 without one becomes "status code is 404".
  return std::make_exception_ptr(exception::NetException(
      status, message.value_or("status code is " + std::to_string(status))));
}

void DownloadResourceTask::fail(std::shared_ptr<model::ExceptionResult> failure) {
  deliverFail(effectConfig_->callbackManager(), taskFlag_, 0.0f, std::move(failure));
}

}  // namespace lookhub::task
