/*
 * Sets up a download pipeline for one effect and runs it on the caller's thread. fetchEffect()
 * ties a download manager to the effect and wraps it in a task; execute() checks the input, fixes
 * the local paths and tries the addresses until one succeeds. DownloadCallback carries timings and
 * failures from the download layer back into the task. Every path out of execute() passes through
 * onResponse() or onFailed(), which inform the base class first and then the monitor, if there is
 * one.
 */
#include "lookkit/task/effect_fetcher_impl.h"

#include "base/common/names.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/exec/monitor_reporters.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/download/effect_unzipper.h"
#include "lookkit/storage/download/effect_write_disk.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_disk_lru_cache.h"

namespace lookhub::bridge {

// Returns null when the configuration is already gone, so the caller has to check the result. The
// task that is returned holds the configuration strongly, keeping it alive for as long as the task
// exists.
std::shared_ptr<EffectFetchTask> EffectFetcherImpl::fetchEffect(
    const EffectFetcherArguments& arguments) {
  std::shared_ptr<EffectConfig> config = effectConfig_.lock();
  if (!config)
    return nullptr;
  std::shared_ptr<download::DownloadManager> manager;
  // Without a client the manager stays null and a task is still made; execute() then reports the
  // missing network as an ordinary failure.
  if (std::shared_ptr<network::INetworkClient> client = config->get_effectNetWorker()->get()) {
    // Built anew for each fetch because the unzipper and the disk writer are tied to this one
    // effect. They receive the same effect object whose paths execute() sets before its first
    // download.
    manager = download::DownloadManager::Builder()
                  .setNetworkClient(client)
                  .setUnZipper(std::make_shared<download::EffectUnZipper>(
                      arguments.get_effect(), arguments.get_effectDir(), config))
                  .setWriteDisk(std::make_shared<download::EffectWriteDisk>(arguments.get_effect()))
                  .setDownloadType(download::DownloadType::EFFECT)
                  .build();
  }
  return std::make_shared<task::EffectFetcherTask>(arguments, manager, config);
}

}  // namespace lookhub::bridge

namespace lookhub::task {

using monitor::MonitorConstants;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;

// Keeps the download layer's timings, and the last failure it reported.
class EffectFetcherTask::DownloadCallback : public download::DownloadListener {
 public:
  // The pointer does not own the task, so the task must outlive every call made on the callback.
  explicit DownloadCallback(EffectFetcherTask* task) : task_(task) {}
  void onStart() override {}
  void onFinish(const std::shared_ptr<download::DownloadResult>& result) override {
    if (!result)
      return;
    // A failed result leaves the timings as they were; they are stored just from a result without
    // an exception.
    if (result->get_exception()) {
      failure_ = result->get_exception();
      return;
    }
    task_->downloadTime_.store(result->get_downloadTimeMillsCost());
    task_->unzipTime_.store(result->get_unzipTimeMillsCost());
    task_->fileSize_.store(result->get_fileSize());
  }
  void onProgress(int32_t progress, int64_t total) override {
    task_->onProgress(*task_, progress, total);
  }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  EffectFetcherTask* task_;
  // Never cleared between addresses: if the first address reports a failure here and the second
  // ends without one, the first is still what failure() returns.
  std::exception_ptr failure_;
};

// effect_ reads from the member arguments_, not from the parameter, which has been moved from by
// then. This relies on arguments_ being declared before effect_.
EffectFetcherTask::EffectFetcherTask(bridge::EffectFetcherArguments arguments,
                                     std::shared_ptr<download::DownloadManager> downloadManager,
                                     std::shared_ptr<EffectConfig> effectConfig)
    : arguments_(std::move(arguments)),
      downloadManager_(std::move(downloadManager)),
      effectConfig_(std::move(effectConfig)),
      effect_(arguments_.get_effect()) {}

std::string EffectFetcherTask::label() const {
  return effect_ ? effect_->get_effect_id() + ", name: " + effect_->get_name() : "null";
}

void EffectFetcherTask::execute() {
  onStart(*this);
  Logger::d(TAG, "download effect: " + label() + ", uri: " +
                     (effect_ && effect_->get_file_url()
                          ? effect_->get_file_url()->get_uri().value_or("null")
                          : std::string("null")) +
                     " start");
  const model::StringListRef& urls = arguments_.get_downloadUrl();
  // The null test on the effect comes first because the later conditions and all the code below
  // dereference it. An empty address list ends here too, so the loop below runs at least once.
  if (!effect_ || !urls || urls->empty() ||
      util::EffectUtils::isUrlModelEmpty(effect_->get_file_url())) {
    return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_NULL));
  }
  // The id becomes a path component of both the archive and the folder, so it is checked before
  // either path is built.
  if (!plat::IsPlainName(effect_->get_id()))
    return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_ID));
  if (!downloadManager_) {
    return fail(std::make_shared<model::ExceptionResult>(std::make_exception_ptr(
        exception::NetException(-2, std::string("net response returned null!")))));
  }
  // The layout inside the effect folder, never paths the record brought along.
  const std::string folder = arguments_.get_effectDir().value_or("null");
  // With folder "/data/effects" and id "42" the unpacked folder is "/data/effects/42", and the
  // archive is the same path with the zip suffix.
  effect_->set_zipPath(folder + "/" + effect_->get_id() + common::EffectConstants::ZIP_SUFFIX);
  effect_->set_unzipPath(folder + "/" + effect_->get_id());
  auto callback = std::make_shared<DownloadCallback>(this);
  for (size_t i = 0; i < urls->size(); ++i) {
    // Checked before each address. Cancelling here still ends the task through onFailed(), with
    // its own code that the monitor report leaves out.
    if (isCanceled.load())
      return fail(std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_CANCEL_DOWNLOAD));
    const std::string& url = (*urls)[i];
    // Set before the download starts, so that a success or failure report names the address last
    // tried.
    currentUrl_.set(url);
    try {
      // A result below 1 without a throw moves on to the next address; after the last one the code
      // below the loop reports the failure.
      if (downloadManager_->download(url, callback) >= 1) {
        onResponse(*this, std::make_shared<EffectTaskResult>(effect_, nullptr));
        return;
      }
    } catch (const tessel::foundation::Exception& error) {
      Logger::e(TAG, "download: " + label() + " failed, count: " + std::to_string(i), &error);
      // With two addresses, a throw at i = 0 continues (1 < 2), while one at i = 1 is final (2 < 2
      // is false). Cleanup therefore waits for the last address.
      if (i + 1 < urls->size())
        continue;
      auto failure = std::make_shared<model::ExceptionResult>(
          std::current_exception(), std::nullopt, std::nullopt, std::nullopt);
      failure->setTrackParams(url, std::string(), std::string());
      // When the effect is being edited its files are left in place, as removing them would
      // disturb that edit.
      if (dynamic_cast<const exception::CurrentEditingException*>(&error))
        failure->set_msg(std::string("editor in currently editing!"));
      else
        removePartial();
      return fail(failure);
    }
  }
  fail(callback->failure() ? std::make_shared<model::ExceptionResult>(callback->failure())
                           : std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_UNKNOW));
}

// Needs a non-null effect with its paths already set; execute() calls it after both. The cast
// yields null when the folder's cache is of another kind or absent, and then the two paths are
// removed directly.
void EffectFetcherTask::removePartial() const {
  const std::string folder = arguments_.get_effectDir().value_or("");
  auto store = std::dynamic_pointer_cast<cache::EffectDiskLruCache>(
      cache::EffectCacheManager::getInstance().getCache(folder));
  if (store) {
    store->removeEffect(*effect_);
    return;
  }
  FileManager::getInstance().remove(effect_->get_unzipPath());
  FileManager::getInstance().remove(effect_->get_zipPath());
}

// effect_ is used unchecked because success is reached only after execute() has tested it.
void EffectFetcherTask::onResponse(EffectFetchTask& task,
                                   std::shared_ptr<EffectTaskResult> result) {
  EffectFetchTask::onResponse(task, result);
  Logger::d(TAG, "download effect: " + label() + " success");
  std::shared_ptr<monitor::IMonitorReport> monitor = effectConfig_->get_monitorReport()->get();
  if (!monitor)
    return;
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)[MonitorConstants::DURATION] = std::to_string(downloadTime_.load());
  (*fields)[MonitorConstants::UNZIP_TIME] = std::to_string(unzipTime_.load());
  (*fields)[MonitorConstants::SIZE] = std::to_string(fileSize_.load());
  (*fields)[MonitorConstants::DOWNLOAD_URL] = currentUrl_.get().value_or("");
  monitor::mobEffectDownload(*monitor, true, *effectConfig_, effect_->get_effect_id(), fields,
                             std::string());
}

// Unlike in onResponse(), effect_ may be null here, since a missing effect is itself one of the
// failures. The failure object must not be null.
void EffectFetcherTask::onFailed(EffectFetchTask& task,
                                 std::shared_ptr<model::ExceptionResult> failure) {
  Logger::e(TAG, "download effect: " + label() +
                     " failed!, error msg: " + failure->get_msg().value_or("null") +
                     ", error code: " + std::to_string(failure->get_errorCode()));
  EffectFetchTask::onFailed(task, failure);
  std::shared_ptr<monitor::IMonitorReport> monitor = effectConfig_->get_monitorReport()->get();
  const int32_t code = failure->get_errorCode();
  // Cancellations are not counted as failed downloads. CODE_EFFECT_NULL is skipped just for an
  // existing effect of type 1; with a null effect it is still reported.
  if (!monitor || code == ErrorConstants::CODE_CANCEL_DOWNLOAD ||
      (code == ErrorConstants::CODE_EFFECT_NULL && effect_ && effect_->get_effect_type() == 1))
    return;
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)[MonitorConstants::ERROR_CODE] = std::to_string(code);
  (*fields)[MonitorConstants::DOWNLOAD_URL] = currentUrl_.get().value_or("");
  monitor::mobEffectDownload(*monitor, false, *effectConfig_,
                             effect_ ? effect_->get_effect_id() : std::string(), fields,
                             failure->get_msg().value_or(""));
}

}  // namespace lookhub::task
