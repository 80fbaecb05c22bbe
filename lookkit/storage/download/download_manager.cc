/*
 * Runs a download as a fixed sequence on the calling thread: check the URL, fetch, write the body,
 * measure the stored file, and unpack if an unzipper was set. One DownloadResult is created per
 * call, gathers the timings on the way and is handed to the listener through finish. The return
 * value carries the outcome as well: the stored size on success, a value below 1 on failure.
 * Because the members are const and each call's data lives in locals, one download leaves nothing
 * behind in the manager for the next.
 */
#include "lookkit/storage/download/download_manager.h"

#include "lookkit/foundation/concurrent/clock.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/storage/download/byte_read_file_input_stream.h"
#include "lookkit/storage/util/file_utils.h"

namespace lookhub::download {

using bridge::network::HTTPMethod;
using bridge::network::NetRequest;
using bridge::network::NetResponse;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::concurrent::monotonicMillis;
using tessel::foundation::logger::Logger;

namespace {

// The status reported when the network client gives no response at all.
constexpr int32_t kNoResponse = -2;

// A missing type is spelled "null", so log lines without a type start with "null-->". Any value
// other than ALGORITHM prints as EFFECT, so a new enumerator needs its own case here.
const char* TypeName(const std::optional<DownloadType>& type) {
  if (!type)
    return "null";
  return *type == DownloadType::ALGORITHM ? "ALGORITHM" : "EFFECT";
}

}  // namespace

DownloadManager::Builder& DownloadManager::Builder::setNetworkClient(
    std::shared_ptr<bridge::network::INetworkClient> client) {
  networkClient_ = std::move(client);
  return *this;
}

DownloadManager::Builder& DownloadManager::Builder::setWriteDisk(
    std::shared_ptr<IWriteDisk> writeDisk) {
  writeDisk_ = std::move(writeDisk);
  return *this;
}

DownloadManager::Builder& DownloadManager::Builder::setDownloadType(
    std::optional<DownloadType> type) {
  downloadType_ = type;
  return *this;
}

// The unzipper is optional: build does not ask for it, and without one a download ends
// successfully once the file is stored.
DownloadManager::Builder& DownloadManager::Builder::setUnZipper(
    std::shared_ptr<IUnZipper> unZipper) {
  unZipper_ = std::move(unZipper);
  return *this;
}

// The client is checked before the writer, so with both unset the error names the client. The
// members are copied into the manager, not moved, which leaves the builder usable for another
// build that shares the same client, writer and unzipper.
std::shared_ptr<DownloadManager> DownloadManager::Builder::build() const {
  if (!networkClient_)
    throw IllegalArgumentException("networkClient is required to setup!");
  if (!writeDisk_)
    throw IllegalArgumentException("cacheStrategy is required to setup!");
  return std::make_shared<DownloadManager>(networkClient_, writeDisk_, unZipper_, downloadType_);
}

// Calling this directly skips the checks in build. download dereferences the client and the writer
// without testing them, so both must be non-null here; the unzipper and the type may be empty.
DownloadManager::DownloadManager(std::shared_ptr<bridge::network::INetworkClient> networkClient,
                                 std::shared_ptr<IWriteDisk> writeDisk,
                                 std::shared_ptr<IUnZipper> unZipper,
                                 std::optional<DownloadType> downloadType)
    : networkClient_(std::move(networkClient)),
      writeDisk_(std::move(writeDisk)),
      unZipper_(std::move(unZipper)),
      downloadType_(downloadType) {}

// With type EFFECT, message "download success! url: u" and cost 12 the line reads
// "EFFECT-->download success! url: u , cost 12 mills."
void DownloadManager::printLog(const std::string& message, int64_t cost) const {
  Logger::d(TAG, std::string(TypeName(downloadType_)) + "-->" + message + " , cost " +
                     std::to_string(cost) + " mills.");
}

// The total cost and the failure are set before onFinish, so the listener receives a completed
// result. A null failure leaves the result's exception empty, which is how success is told apart.
// A null listener is accepted.
void DownloadManager::finish(const std::shared_ptr<DownloadResult>& result,
                             int64_t downloadCost,
                             std::exception_ptr failure,
                             const std::shared_ptr<DownloadListener>& listener) {
  result->set_downloadTimeMillsCost(downloadCost);
  if (failure)
    result->set_exception(std::move(failure));
  if (listener)
    listener->onFinish(result);
}

int64_t DownloadManager::download(const std::optional<std::string>& url,
                                  const std::shared_ptr<DownloadListener>& listener) {
  // Used for log text alone; the request below is built from the url itself.
  const std::string shown = url.value_or("null");
  Logger::d(TAG, "downloadUrl=" + shown + " start");
  auto result = std::make_shared<DownloadResult>();
  // Both the fetch cost and the total cost count from here, so the total includes the time spent
  // in onStart and in logging.
  const int64_t start = monotonicMillis();

  // A missing or empty URL is refused before onStart, so the listener gets onFinish alone and no
  // request is made.
  if (!url || url->empty()) {
    const int64_t cost = monotonicMillis() - start;
    printLog("download failed! url: " + shown, cost);
    finish(result, cost, std::make_exception_ptr(exception::UrlNotExistException("invalid url")),
           listener);
    return -1;
  }
  if (listener)
    listener->onStart();

  const std::shared_ptr<NetResponse> response =
      networkClient_->fetchFromNetwork(NetRequest(*url, HTTPMethod::GET));
  const int64_t fetchCost = monotonicMillis() - start;
  // The null test must come first, since the status is read from the response. Any status other
  // than 200 counts as a failure, including other 2xx codes.
  if (!response || response->get_statusCode() != 200) {
    // No response at all is a failed fetch too, not a crash.
    const int32_t status = response ? response->get_statusCode() : kNoResponse;
    std::string message = "net response returned null!";
    if (response) {
      // The client's own message wins; without one the text is built from the status, for example
      // "status code is 404".
      message = response->get_errorMsg().value_or("status code is " + std::to_string(status));
    }
    printLog("fetchFromNetwork failed! url: " + shown, fetchCost);
    finish(result, fetchCost, std::make_exception_ptr(exception::NetException(status, message)),
           listener);
    return -1;
  }
  // Set only after a 200 response, so a failed fetch leaves this cost at 0 and shows its time in
  // the total cost instead.
  result->set_fetchTimeMillsCost(fetchCost);
  printLog("fetchInputStream success! url: " + shown, fetchCost);

  const int64_t writeStart = monotonicMillis();
  std::optional<std::string> path;
  {
    ByteReadFileInputStream body(response->get_bodyStream());
    try {
      // The length passed on is the one the response states, not a measured one.
      path = writeDisk_->execWrite(body, response->get_contentLength(), listener);
    } catch (...) {
      body.close();
      // Rethrowing with a bare throw keeps the exception's type, so a caller can still catch, for
      // example, the MD5Exception of a wrong digest.
      throw;
    }
    body.close();
  }
  // A writer that answers no path ends the call here with -1; the listener has had onStart but
  // gets no onFinish.
  if (!path)
    return -1;
  // The size is measured on the stored file rather than taken from the response, and it becomes
  // the return value.
  const int64_t fileSize = util::FileUtils::getFileSize(path);
  result->set_fileSize(fileSize);
  result->set_writeTimeMillsCost(monotonicMillis() - writeStart);
  // An empty body stores a file of 0 bytes: the listener gets an IOException and the caller gets
  // 0, not -1. Callers should therefore test for a size below 1.
  if (fileSize < 1) {
    printLog("writeToDisk failed! url: " + shown, result->get_writeTimeMillsCost());
    finish(result, monotonicMillis() - start,
           std::make_exception_ptr(
               tessel::foundation::io::file::IOException("write file to disk failed!")),
           listener);
    return fileSize;
  }
  printLog("writeToDisk success! url: " + shown, result->get_writeTimeMillsCost());

  if (!unZipper_) {
    const int64_t cost = monotonicMillis() - start;
    printLog("unnecessary to unzip, download success", cost);
    finish(result, cost, nullptr, listener);
    return fileSize;
  }
  const int64_t unzipStart = monotonicMillis();
  const bool ok = unZipper_->execUnZip(*path);
  // Recorded before the outcome is looked at, so a failed unpack reports its time too.
  result->set_unzipTimeMillsCost(monotonicMillis() - unzipStart);
  const int64_t cost = monotonicMillis() - start;
  if (ok) {
    printLog("unzip success! url: " + shown, result->get_unzipTimeMillsCost());
    printLog("download success! url: " + shown, cost);
    finish(result, cost, nullptr, listener);
    return fileSize;
  }
  printLog("unzip failed! url: " + shown, result->get_unzipTimeMillsCost());
  printLog("download failed! url: " + shown, cost);
  finish(result, cost, std::make_exception_ptr(exception::UnzipException("unzip file failed!")),
         listener);
  // The caller gets -1 although the result still holds the size of the file that was stored.
  return -1;
}

}  // namespace lookhub::download
