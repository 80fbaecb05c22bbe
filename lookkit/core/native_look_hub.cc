/*
 * Turns the host's plain callback pointers and context words into listeners for the inner LookHub,
 * which does the work. A request wraps its callbacks in an adapter that outlives the call, logs
 * the outcome and hands the host a result object. The uniform fetch chains listeners instead: an
 * update check, then the cached list or the network, with the network as the last resort. Host
 * functions for network, unzip and monitoring go into holders of the config that this object and
 * the LookHub share.
 */
#include "lookkit/core/native_look_hub.h"

#include "lookkit/core/native_result_adapters.h"
#include "lookkit/core/value_hash.h"
#include "lookkit/foundation/logger/logger.h"

namespace lookhub {

using detail::Failure;
using detail::ResultAdapter;
using tessel::foundation::logger::Logger;
using Channel = LookHub::Channel;
using Effects = LookHub::Effects;

namespace {

core::ObjectRef channelObject(const Channel& channel) {
  return channel;
}

// Panel fetches have no partial result to show, so the failure callback gets null where a success
// would carry the channel.
core::ObjectRef noArgument(const Channel&) {
  return nullptr;
}

// The adapter of a panel-list fetch (network or cache): the same lines for both.
std::shared_ptr<ResultAdapter<Channel>> panelAdapter(const ResultCallbacks& callbacks,
                                                     const std::string& panel) {
  // The lambdas hold their own copy of the panel name, because they run when the outcome arrives,
  // after the caller's string may be gone.
  return std::make_shared<ResultAdapter<Channel>>(
      callbacks, channelObject, noArgument,
      [panel](const Channel&) { return "fetchEffectList onSuccess, panel: " + panel; },
      [panel](const Failure& failure) {
        return "fetchEffectList onFail, panel: " + panel +
               ", exception: " + detail::failureText(failure);
      });
}

// The last step of both the plain panel fetch and the uniform fetch's fallbacks. Its adapter has
// no further fallback, so a failure here goes to the host.
void fetchFromNetwork(const std::shared_ptr<LookHub>& lookHub,
                      const std::string& panel,
                      bool downloadAfterFetch,
                      const ResultCallbacks& callbacks) {
  lookHub->fetchEffectList(panel, downloadAfterFetch, nullptr, panelAdapter(callbacks, panel));
}

// Serves the cached list unless it has no effects; a failed read goes to the network.
class UniformCacheAdapter : public listener::ILookHubBaseListener<Channel> {
 public:
  UniformCacheAdapter(std::shared_ptr<LookHub> lookHub,
                      std::string panel,
                      bool downloadAfterFetch,
                      const ResultCallbacks& callbacks,
                      bool afterCheck)
      : lookHub_(std::move(lookHub)),
        panel_(std::move(panel)),
        download_(downloadAfterFetch),
        callbacks_(callbacks),
        afterCheck_(afterCheck) {}
  void onSuccess(Channel response) override {
    Logger::d(NativeLookHub::TAG,
              afterCheck_
                  ? "fetchEffectListFromCache on Success, panel: " + panel_
                  : "fetchEffectListFromCache on Success, response: " +
                        (response ? core::identityText(response.get()) : std::string("null")));
    // The null test must come first, since the list is read through the response. A cached answer
    // with no effects counts as a miss: the host hears nothing yet and gets the network's outcome
    // instead.
    if (!response || response->get_all_category_effects()->empty()) {
      fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
      return;
    }
    // This class is not a ResultAdapter, so it delivers to the host itself. The network branch
    // above returns early, which keeps the host at one outcome per request.
    detail::HostDelivery(callbacks_).success(response);
  }
  void onFail(Channel, Failure failure) override {
    Logger::d(NativeLookHub::TAG,
              "fetchEffectListFromCache onFail, exception: " + detail::failureText(failure));
    // The cache failure is only logged. The host's failure callback runs only if the network fetch
    // fails as well.
    fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
  }

 private:
  // The shared pointer keeps the LookHub alive until the cache answers, as the fallback may still
  // need it.
  std::shared_ptr<LookHub> lookHub_;
  std::string panel_;
  bool download_;
  // Held by value, since the request's own ResultCallbacks may be gone by the time the cache
  // answers.
  ResultCallbacks callbacks_;
  // Selects the log text only; the handling of the response is the same either way.
  bool afterCheck_;
};

// The update check in front of uniformFetchEffectList.
class UniformCheckAdapter : public listener::ILookHubBaseListener<bool> {
 public:
  UniformCheckAdapter(std::shared_ptr<LookHub> lookHub,
                      std::string panel,
                      bool downloadAfterFetch,
                      const ResultCallbacks& callbacks)
      : lookHub_(std::move(lookHub)),
        panel_(std::move(panel)),
        download_(downloadAfterFetch),
        callbacks_(callbacks) {}
  // A changed panel skips the cache, whose list is out of date. An unchanged one is served from
  // the cache, and UniformCacheAdapter still goes to the network if nothing usable is there.
  void onSuccess(bool updated) override {
    Logger::d(NativeLookHub::TAG, std::string("checkedEffectListUpdate on Success, response: ") +
                                      (updated ? "true" : "false"));
    if (updated) {
      fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
      return;
    }
    lookHub_->fetchEffectListFromCache(panel_, std::make_shared<UniformCacheAdapter>(
                                                   lookHub_, panel_, download_, callbacks_, true));
  }
  // A failed check does not fail the request. With two effects cached, the host gets success with
  // those two; with none cached, the network is asked for the list.
  void onFail(bool, Failure) override {
    lookHub_->fetchEffectListFromCache(panel_, std::make_shared<UniformCacheAdapter>(
                                                   lookHub_, panel_, download_, callbacks_, false));
  }

 private:
  std::shared_ptr<LookHub> lookHub_;
  std::string panel_;
  bool download_;
  ResultCallbacks callbacks_;
};

}  // namespace

// The config is copied into effectConfig_ and then moved into the LookHub. Members are initialized
// in the order the class declares them, so effectConfig_ must stay declared before lookHub_, or it
// would be left null.
NativeLookHub::NativeLookHub(std::shared_ptr<EffectConfig> effectConfig)
    : effectConfig_(effectConfig), lookHub_(std::make_shared<LookHub>(std::move(effectConfig))) {}

// The holder belongs to the config the LookHub was built with, so the client can be installed
// after construction; do it before the first request.
void NativeLookHub::setNetworkClient(lookkit_network_function function) {
  effectConfig_->get_effectNetWorker()->set(std::make_shared<HostNetworkClient>(function));
}

void NativeLookHub::setFileUnzipper(lookkit_unzip_function function) {
  effectConfig_->get_fileUnZipper()->set(std::make_shared<HostFileUnzipper>(function));
}

void NativeLookHub::setMonitorReport(lookkit_monitor_function function) {
  effectConfig_->get_monitorReport()->set(std::make_shared<HostMonitorReport>(function));
}

// Unlike the other setters this goes through a static call and not through this object's config,
// so the logger is not tied to one platform object.
void NativeLookHub::setPlatformLogger(lookkit_logger_function function) {
  Logger::setLogger(std::make_shared<HostLogger>(function));
}

// Unpacks on the calling thread and returns the unzipper's own code. With no unzipper installed it
// answers -1 and does not try another extractor.
int32_t NativeLookHub::unzipTest(const std::string& zipPath, const std::string& destination) {
  std::shared_ptr<bridge::IFileUnzipper> unzipper = effectConfig_->get_fileUnZipper()->get();
  return unzipper ? unzipper->unZip(zipPath, destination) : -1;
}

void NativeLookHub::checkUpdate(const std::string& panel,
                                const std::optional<std::string>& category,
                                int32_t type,
                                lookkit_update_success_callback success,
                                void* successCtx1,
                                void* successCtx2,
                                lookkit_update_failure_callback failure,
                                void* failureCtx1,
                                void* failureCtx2) {
  lookHub_->checkUpdate(panel, category, type, nullptr,
                        std::make_shared<detail::UpdateCheckAdapter>(
                            success, successCtx1, successCtx2, failure, failureCtx1, failureCtx2));
}

void NativeLookHub::downloadEffectList(const std::shared_ptr<EffectListObject>& effects,
                                       std::shared_ptr<model::DownloadEffectExtra> extra,
                                       const ResultCallbacks& callbacks) {
  // A null list from the host becomes an empty one, so the inner call gets a list object either
  // way.
  auto list = std::make_shared<model::RecordList<model::Effect>>();
  if (effects)
    *list = effects->items();
  // On failure the host gets null when the task gave no list, whereas the fetch by ids passes an
  // empty list in that case.
  lookHub_->downloadEffectList(
      list,
      std::make_shared<ResultAdapter<Effects>>(
          callbacks, detail::effectListObject,
          [](const Effects& failed) { return failed ? detail::effectListObject(failed) : nullptr; },
          [](const Effects&) { return std::string("downloadEffectList onSuccess"); },
          [](const Failure& failure) {
            return "downloadEffectList onFail: " + detail::failureText(failure);
          }),
      std::move(extra));
}

void NativeLookHub::fetchEffect(std::shared_ptr<model::Effect> effect,
                                lookkit_success_callback success,
                                void* successCtx1,
                                void* successCtx2,
                                lookkit_progress_callback progress,
                                void* progressCtx,
                                lookkit_failure_callback failure,
                                void* failureCtx1,
                                void* failureCtx2) {
  // Progress stays outside the bundle because it has its own callback type and a single context
  // word, while success and failure take two each.
  ResultCallbacks callbacks{success, successCtx1, successCtx2, failure, failureCtx1, failureCtx2};
  lookHub_->fetchEffect(std::move(effect), std::make_shared<detail::FetchEffectAdapter>(
                                               callbacks, progress, progressCtx));
}

void NativeLookHub::fetchEffectList(const std::string& panel,
                                    bool downloadAfterFetch,
                                    const ResultCallbacks& callbacks) {
  fetchFromNetwork(lookHub_, panel, downloadAfterFetch, callbacks);
}

void NativeLookHub::fetchEffectList(const std::shared_ptr<core::StringListObject>& effectIds,
                                    const ResultCallbacks& callbacks) {
  // The ids are copied, so the host may change or release its list once this returns. A null list
  // stays null here and is not turned into an empty one.
  auto ids = effectIds ? std::make_shared<std::vector<std::string>>(effectIds->items()) : nullptr;
  // Made up front so that the success log can still name the ids when the answer arrives.
  const std::string idText = core::stringListText(ids);
  lookHub_->fetchEffectList(
      ids, false, nullptr,
      std::make_shared<ResultAdapter<Effects>>(
          callbacks, detail::effectListObject,
          // A failure always carries a list, the empty one when the task gave none.
          [](const Effects& failed) { return detail::effectListObject(failed); },
          [idText](const Effects&) { return "success in fetchEffectList, effectIds: " + idText; },
          [](const Failure& failure) {
            return "fetchEffectList OnFail, exception: " + detail::failureText(failure);
          }));
}

// Asks the cache alone: a failed read reaches the host as a failure, and a cached list without
// effects is still a success. Sharing the panel adapter means its log lines read the same as for a
// network fetch.
void NativeLookHub::fetchEffectListFromCache(const std::string& panel,
                                             const ResultCallbacks& callbacks) {
  lookHub_->fetchEffectListFromCache(panel, panelAdapter(callbacks, panel));
}

// The check's own outcome never reaches the host; it only picks the source. For an unchanged panel
// with an empty cached list, the steps are check, cache, network, and then one host callback.
void NativeLookHub::uniformFetchEffectList(const std::string& panel,
                                           bool downloadAfterFetch,
                                           const ResultCallbacks& callbacks) {
  lookHub_->checkedEffectListUpdate(
      panel, nullptr,
      std::make_shared<UniformCheckAdapter>(lookHub_, panel, downloadAfterFetch, callbacks));
}

bool NativeLookHub::isEffectDownloaded(const std::shared_ptr<model::Effect>& effect) {
  return lookHub_->isEffectDownloaded(effect);
}

bool NativeLookHub::isEffectDownloading(const std::shared_ptr<model::Effect>& effect) {
  return lookHub_->isEffectDownloading(effect);
}

void NativeLookHub::clearCache(const std::optional<std::string>& panel) {
  lookHub_->clearCache(panel);
}

void NativeLookHub::clearEffects() {
  lookHub_->clearEffects();
}

void NativeLookHub::deleteEffect(const std::shared_ptr<model::Effect>& effect) {
  lookHub_->deleteEffect(effect);
}

// Shuts down the inner LookHub only. This object and its config live on until their last
// references are released.
void NativeLookHub::destroy() {
  lookHub_->destroy();
}

void NativeLookHub::removeAllListener() {
  lookHub_->removeAllListener();
}

std::shared_ptr<model::EffectChannelResponse> NativeLookHub::getCurrentEffectChannel() const {
  return lookHub_->getCurrentEffectChannel();
}

}  // namespace lookhub
