/*
 * Brings one effect's archive to disk while sharing a running download among requests that expect
 * the same MD5. onPreExecute decides the role of the request: invalid, waiting on another
 * download, or running its own; execute then acts on the flags it left. The fetch task's events
 * come back through FetchTaskListener to the onFetch methods, which pass them to the waiting
 * requests and to the requester. The shared registry is EffectDownloadManager, and a download is
 * entered there and ended under classLock, with registered_ recording whether this task still has
 * to end it.
 */
#include "lookkit/task/download_effect_task.h"

#include "base/common/names.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/effect_download_manager.h"

namespace lookhub::task {

using listener::IFetchEffectListener;
using monitor::MonitorConstants;
using repository::EffectDownloadManager;
using tessel::foundation::logger::Logger;
using EffectRef = std::shared_ptr<model::Effect>;
using Failure = std::shared_ptr<model::ExceptionResult>;

// Forwards the fetch task's events to the download task; used only while it runs them.
class DownloadEffectTask::FetchTaskListener
    : public SyncTaskListener<std::shared_ptr<EffectTaskResult>> {
 public:
  explicit FetchTaskListener(DownloadEffectTask* task) : task_(task) {}
  void onFailed(bridge::EffectFetchTask&, Failure failure) override {
    task_->onFetchFailed(failure);
  }
  void onStart(bridge::EffectFetchTask&) override { task_->onFetchStart(); }
  void onFinally(bridge::EffectFetchTask&) override {}
  void onResponse(bridge::EffectFetchTask&, std::shared_ptr<EffectTaskResult> result) override {
    task_->onFetchResponse(result);
  }
  void onProgress(bridge::EffectFetchTask&, int32_t progress, int64_t totalSize) override {
    task_->onFetchProgress(progress, totalSize);
  }

 private:
  DownloadEffectTask* task_;
};

// The listener of a request that waits for another request's download of the same archive.
class DownloadEffectTask::WaitingListener : public IFetchEffectListener {
 public:
  WaitingListener(std::shared_ptr<IFetchEffectListener> listener,
                  std::shared_ptr<listener::CallbackManager> manager,
                  std::string taskFlag)
      : listener_(std::move(listener)), manager_(std::move(manager)), taskFlag_(taskFlag) {}
  // The outcome is forwarded first and the registration dropped afterwards, since a waiting
  // request's own task does no more work that would clean it up.
  void onSuccess(EffectRef effect) override {
    listener_->onSuccess(effect);
    manager_->removeLookHubBaseListener(taskFlag_);
  }
  void onFail(EffectRef effect, Failure failure) override {
    listener_->onFail(effect, failure);
    manager_->removeLookHubBaseListener(taskFlag_);
  }
  void onProgress(EffectRef effect, int32_t progress, int64_t totalSize) override {
    listener_->onProgress(effect, progress, totalSize);
  }
  // Nothing is forwarded because onPreExecute already posted the start event when the request
  // joined.
  void onStart(EffectRef) override {}

 private:
  std::shared_ptr<IFetchEffectListener> listener_;
  std::shared_ptr<listener::CallbackManager> manager_;
  std::string taskFlag_;
};

// urls_ and md5_ are computed from the member effect_, not from the moved parameter, which relies
// on effect_ being declared before them. A null effect leaves both without a value, and
// onPreExecute rejects it later.
DownloadEffectTask::DownloadEffectTask(std::shared_ptr<model::Effect> effect,
                                       std::shared_ptr<EffectConfig> effectConfig,
                                       std::string taskId,
                                       std::shared_ptr<model::DownloadEffectExtra> extra)
    : BaseTask(taskId, nullptr),
      effect_(std::move(effect)),
      effectConfig_(std::move(effectConfig)),
      taskFlag_(std::move(taskId)),
      extra_(std::move(extra)),
      urls_(effect_ ? util::EffectUtils::getUrl(effect_->get_file_url()) : nullptr),
      md5_(effect_ ? model::expectedMd5(*effect_) : std::nullopt) {}

std::mutex& DownloadEffectTask::classLock() {
  // Allocated once and not deleted, so the lock stays valid for worker threads that still run
  // while static objects are destroyed at exit.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// The posted call holds copies of the manager and flag and does not touch this task, which may be
// gone by then. The listener is looked up only when the call runs, so a registration removed in
// the meantime silences it. Pass remove as true for a final outcome, which ends the registration.
template <typename Call>
void DownloadEffectTask::toRequester(Call call, bool remove) const {
  auto manager = effectConfig_->callbackManager();
  const std::string flag = taskFlag_;
  runOnMainThread([manager, flag, call, remove] {
    if (auto listener = std::dynamic_pointer_cast<IFetchEffectListener>(manager->get(flag)))
      call(*listener);
    if (remove)
      manager->removeLookHubBaseListener(flag);
  });
}

void DownloadEffectTask::onPreExecute() {
  // The verdict is only recorded here; execute delivers the failure.
  if (!effect_ || !plat::IsPlainName(effect_->get_id())) {
    invalidId_.store(true);
    shouldRun_.store(false);
    return;
  }
  EffectDownloadManager& registry = EffectDownloadManager::getInstance();
  // The test for a running download and the entry of a new one form one step under this lock;
  // otherwise two requests for the same archive could both find it idle and both fetch it.
  std::lock_guard<std::mutex> lock(classLock());
  const std::string label = "effect: " + effect_->get_effect_id() +
                            ", name: " + effect_->get_name() + ", " + md5_.value_or("null");
  // This must be false for an absent MD5, because the branch dereferences md5_ when it joins the
  // waiting set.
  if (registry.isDownloading(md5_)) {
    Logger::d(TAG, label + " is now downloading, add in listener");
    auto manager = effectConfig_->callbackManager();
    if (auto listener = std::dynamic_pointer_cast<IFetchEffectListener>(manager->get(taskFlag_))) {
      EffectRef effect = effect_;
      runOnMainThread([listener, effect] { listener->onStart(effect); });
      // Under the lock the download cannot end between the test and this: the request
      // always hears its outcome.
      registry.addWaiting(*md5_, std::make_shared<WaitingListener>(listener, manager, taskFlag_));
    }
    // Makes execute return without fetching; the outcome arrives through the WaitingListener
    // instead.
    shouldRun_.store(false);
    return;
  }
  shouldRun_.store(true);
  // Without an expected MD5 there is no key to share under: the request downloads on its own, none
  // can join it, and registered_ stays false.
  if (md5_) {
    registry.startDownload(*md5_, effect_);
    registered_.store(true);
  }
  Logger::d(TAG, label + " added in download list!");
}

void DownloadEffectTask::execute() {
  // Tested before shouldRun_, which onPreExecute also cleared for an invalid id: in the other
  // order the requester would hear nothing.
  if (invalidId_.load()) {
    auto failure = std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_ID);
    EffectRef effect = effect_;
    toRequester([effect, failure](IFetchEffectListener& l) { l.onFail(effect, failure); }, true);
    return;
  }
  if (!shouldRun_.load())
    return;
  // From here on the fetch's outcome ends the registration, and onCancel leaves it alone.
  started_.store(true);
  bridge::EffectFetcherArguments arguments(effect_, urls_, effectConfig_->get_effectDir());
  std::shared_ptr<bridge::EffectFetcher> fetcher = effectConfig_->get_effectFetcher()->get();
  if (!fetcher) {
    failDownload(
        std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_FETCHER_NULL));
    return;
  }
  std::shared_ptr<bridge::EffectFetchTask> task = fetcher->fetchEffect(arguments);
  if (!task) {
    failDownload(
        std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_EFFECT_FETCHER_NULL));
    return;
  }
  // The task is published before the flag is read: a cancel that completed earlier found nothing
  // in fetchTask_ to stop, so it is passed on here.
  fetchTask_.set(task);
  if (isCanceled())
    task->isCanceled.store(true);
  task->setListener(std::make_shared<FetchTaskListener>(this));
  task->execute();
  // The listener holds a bare pointer to this object, while fetchTask_ and possibly others keep
  // the fetch task, so the link is cut once the fetch has run.
  task->setListener(nullptr);
}

void DownloadEffectTask::failDownload(std::shared_ptr<model::ExceptionResult> failure) {
  {
    std::lock_guard<std::mutex> lock(classLock());
    // The exchange lets the registration end only once, whichever of failure, success or cancel
    // gets here first. A task that never registered skips the registry and only tells its
    // requester.
    if (registered_.exchange(false))
      EffectDownloadManager::getInstance().failedDownloadEffect(effect_, failure);
  }
  EffectRef effect = effect_;
  toRequester([effect, failure](IFetchEffectListener& l) { l.onFail(effect, failure); }, true);
}

void DownloadEffectTask::cancel() {
  if (std::shared_ptr<bridge::EffectFetchTask> task = fetchTask_.get())
    task->isCanceled.store(true);
  BaseTask::cancel();
}

void DownloadEffectTask::onCancel() {
  // Done first, so that calls already queued by toRequester find no listener when they run.
  effectConfig_->callbackManager()->removeLookHubBaseListener(taskFlag_);
  // A download cancelled before it ran would stay registered and keep every later request
  // for the archive waiting: it ends as cancelled for the requests that wait on it.
  if (!started_.load()) {
    std::lock_guard<std::mutex> lock(classLock());
    // started_ is read again because execute may have begun while this thread waited for the lock.
    if (!started_.load() && registered_.exchange(false)) {
      EffectDownloadManager::getInstance().failedDownloadEffect(
          effect_, std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_CANCEL_DOWNLOAD));
    }
  }
}

void DownloadEffectTask::onFetchStart() {
  EffectRef effect = effect_;
  toRequester([effect](IFetchEffectListener& l) { l.onStart(effect); }, false);
}

void DownloadEffectTask::onFetchProgress(int32_t progress, int64_t totalSize) {
  EffectRef effect = effect_;
  // The waiting set is read at each report, so a request that joined late hears what
  // follows.
  std::vector<EffectDownloadManager::Listener> waiters =
      md5_ ? EffectDownloadManager::getInstance().waitingFor(*md5_)
           : std::vector<EffectDownloadManager::Listener>();
  // Waiting requests hear about this task's effect object, not the one they were created with.
  runOnMainThread([waiters, effect, progress, totalSize] {
    for (const auto& waiter : waiters)
      waiter->onProgress(effect, progress, totalSize);
  });
  toRequester([effect, progress,
               totalSize](IFetchEffectListener& l) { l.onProgress(effect, progress, totalSize); },
              false);
}

void DownloadEffectTask::onFetchResponse(const std::shared_ptr<EffectTaskResult>& result) {
  mobResult(true, nullptr);
  Logger::d(TAG, "fetchEffect: " + effect_->get_name() + " onSuccess");
  std::vector<EffectDownloadManager::Listener> waiters;
  {
    // Ending the download and collecting its waiters is one step under the lock: a request
    // arriving now is either among them or finds the archive idle and starts its own download.
    std::lock_guard<std::mutex> lock(classLock());
    if (registered_.exchange(false))
      waiters = EffectDownloadManager::getInstance().finishDownload(*md5_);
  }
  EffectRef effect = effect_;
  // The requester gets the effect from the fetch result, which may be null, while the waiters get
  // effect_. DownloadEffectListTask's item listener counts a null one as a failure.
  EffectRef delivered = result ? result->get_effect() : nullptr;
  runOnMainThread([waiters, effect] {
    for (const auto& waiter : waiters)
      waiter->onSuccess(effect);
  });
  toRequester([delivered](IFetchEffectListener& l) { l.onSuccess(delivered); }, true);
}

void DownloadEffectTask::onFetchFailed(const std::shared_ptr<model::ExceptionResult>& failure) {
  mobResult(false, failure);
  Logger::d(TAG, "fetchEffect: " + effect_->get_name() + " onFailed");
  failDownload(failure);
}

void DownloadEffectTask::mobResult(bool success,
                                   const std::shared_ptr<model::ExceptionResult>& failure) const {
  // Only downloads for the two beautify panels are reported; a missing monitor, extra or panel
  // name skips the report.
  std::shared_ptr<monitor::IMonitorReport> monitor = effectConfig_->get_monitorReport()->get();
  if (!monitor || !extra_ || !extra_->get_panel())
    return;
  const std::string& panel = *extra_->get_panel();
  if (panel != MonitorConstants::PANEL_INFO_BEAUTIFY &&
      panel != MonitorConstants::PANEL_INFO_BEAUTIFY_NEW)
    return;
  // Each address is followed by a comma, the last one too: "a" and "b" give "a,b,".
  std::string urls;
  if (urls_) {
    for (const std::string& url : *urls_)
      urls += url + ",";
  }
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)[MonitorConstants::EFFECT_ID] = effect_->get_effect_id();
  (*fields)[MonitorConstants::EFFECT_NAME] = effect_->get_name();
  (*fields)[MonitorConstants::APP_ID] = effectConfig_->get_appId();
  (*fields)[MonitorConstants::ACCESS_KEY] = effectConfig_->get_accessKey().value_or("");
  (*fields)[MonitorConstants::DOWNLOAD_URLS] = urls;
  (*fields)[MonitorConstants::PANEL] = panel;
  (*fields)[MonitorConstants::ERROR_CODE] =
      failure ? std::to_string(failure->get_errorCode()) : std::string();
  (*fields)[MonitorConstants::ERROR_MSG] =
      failure ? failure->get_msg().value_or("") : std::string();
  (*fields)[MonitorConstants::PLATFORM_TYPE] = std::to_string(MonitorConstants::PLATFORM_TYPE_ZV);
  // On success both error fields are empty strings, so the status value tells the outcomes apart.
  monitor->monitorStatusRate(
      MonitorConstants::DOWNLOAD_EFFECT_RESOURCE_SUCCESS_RATE,
      success ? MonitorConstants::STATUS_SUCCESS : MonitorConstants::STATUS_ERROR, fields);
}

}  // namespace lookhub::task
