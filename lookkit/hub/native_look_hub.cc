/*
 * Turns a host's C-style requests into LookHub operations and carries their results back to the
 * host's callbacks. Each request wraps the callbacks in a listener that converts the result to an
 * object and writes the log lines. The uniform fetches chain several operations: an update check,
 * then a cache read or a network fetch, with the host hearing only the last outcome. The effect
 * list does this with the two adapter classes here, while panel info and category pages use
 * detail::UniformFetch. The listeners hold the hub, strings and callbacks by value or shared
 * pointer, since they can outlive the call that made them.
 */
#include "lookkit/hub/native_look_hub.h"

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/native_result_adapters.h"
#include "lookkit/hub/native_uniform_fetch.h"
#include "lookkit/model/record_values.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub {

using detail::Failure;
using detail::ResultAdapter;
using tessel::foundation::logger::Logger;
using Channel = LookHub::Channel;
using Effects = LookHub::Effects;
using PanelInfo = LookHub::PanelInfo;
using CategoryPage = LookHub::CategoryPage;

namespace {

// The response is itself an object, so this only converts the pointer; a null response stays null.
core::ObjectRef channelObject(const Channel& channel) {
  return channel;
}

// Fills the failure callback's first argument with null, so a failed panel fetch gives the host
// only the failure record.
core::ObjectRef noArgument(const Channel&) {
  return nullptr;
}

// The adapter of a panel-list fetch (network or cache): the same lines for both.
std::shared_ptr<ResultAdapter<Channel>> panelAdapter(const ResultCallbacks& callbacks,
                                                     const std::string& panel) {
  // The log lambdas copy panel because they run when the result arrives, after the caller's string
  // may be gone.
  return std::make_shared<ResultAdapter<Channel>>(
      callbacks, channelObject, noArgument,
      [panel](const Channel&) { return "fetchEffectList onSuccess, panel: " + panel; },
      [panel](const Failure& failure) {
        return "fetchEffectList onFail, panel: " + panel +
               ", exception: " + detail::failureText(failure);
      });
}

// Used by the direct fetch and by every network fallback of the uniform effect-list flow, so the
// host gets the same delivery and log lines from both.
void fetchFromNetwork(const std::shared_ptr<LookHub>& lookHub,
                      const std::string& panel,
                      bool downloadAfterFetch,
                      const ResultCallbacks& callbacks) {
  lookHub->fetchEffectList(panel, downloadAfterFetch, nullptr, panelAdapter(callbacks, panel));
}

// Lets a record type be passed as the adapter's success converter; it compiles only for a T that
// converts to core::ObjectRef.
template <typename T>
core::ObjectRef asObject(const T& value) {
  return value;
}

// T serves only to give the function the signature the adapter expects; the value is ignored.
template <typename T>
core::ObjectRef noObject(const T&) {
  return nullptr;
}

// The adapter of a request whose result is one record: the record on success, no argument
// on failure, and the request's two log lines (|method| and its outcome, then |where|, the
// request's arguments).
template <typename T>
std::shared_ptr<ResultAdapter<T>> recordAdapter(const ResultCallbacks& callbacks,
                                                const std::string& method,
                                                const std::string& where) {
  // Both texts are built now and copied into the lambdas, as |method| and |where| are references
  // that end with the caller. |where| must bring its own leading separator: "fetchPanelInfo" with
  // ", panel: p" gives "fetchPanelInfo onSuccess, panel: p".
  const std::string successLine = method + " onSuccess" + where;
  const std::string failPrefix = method + " onFail" + where;
  return std::make_shared<ResultAdapter<T>>(
      callbacks, asObject<T>, noObject<T>, [successLine](const T&) { return successLine; },
      [failPrefix](const Failure& failure) {
        return failPrefix + ", exception: " + detail::failureText(failure);
      });
}

// For log text only: a missing category prints as "null", while an empty one prints as nothing.
// The request itself still gets the optional.
std::string categoryText(const std::optional<std::string>& category) {
  return category.value_or("null");
}

// The tail of a category request's log lines: its panel and category.
std::string categoryWhere(const std::string& panel, const std::optional<std::string>& category) {
  // For panel "p" and no category this gives ", panel: p, category: null", ready to follow a
  // method name and outcome.
  return ", panel: " + panel + ", category: " + categoryText(category);
}

// Shared by fetchPanelInfo and the network step of uniformFetchPanelInfo, so a fallback is logged
// under the name "fetchPanelInfo" as well.
void panelInfoFromNetwork(const std::shared_ptr<LookHub>& hub,
                          const std::string& panel,
                          bool withCategoryEffects,
                          const std::optional<std::string>& category,
                          int32_t count,
                          int32_t cursor,
                          const ResultCallbacks& callbacks) {
  hub->fetchPanelInfo(panel, withCategoryEffects, category, count, cursor, nullptr,
                      recordAdapter<PanelInfo>(callbacks, "fetchPanelInfo", ", panel: " + panel));
}

// The category counterpart of panelInfoFromNetwork. It passes the category on as given, so a
// caller that wants a default must put it in beforehand.
void categoryFromNetwork(const std::shared_ptr<LookHub>& hub,
                         const std::string& panel,
                         const std::optional<std::string>& category,
                         int32_t count,
                         int32_t cursor,
                         int32_t sortingPosition,
                         const std::optional<std::string>& version,
                         const ResultCallbacks& callbacks) {
  hub->fetchCategoryEffect(panel, category, count, cursor, sortingPosition, version, nullptr,
                           recordAdapter<CategoryPage>(callbacks, "fetchCategoryEffect",
                                                       categoryWhere(panel, category)));
}

// Serves the cached list unless it has no effects; a failed read goes to the network.
class UniformCacheAdapter : public listener::ILookHubBaseListener<Channel> {
 public:
  // afterCheck changes only the success log line, not the flow. It is true when the update check
  // answered "unchanged" and false when the check itself failed.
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
    // The panel is logged after a successful check, the cached effects otherwise. A null response
    // is tested here too, since this line runs before the check below.
    Logger::d(NativeLookHub::TAG,
              afterCheck_
                  ? "fetchEffectListFromCache on Success, panel: " + panel_
                  : "fetchEffectListFromCache on Success, response: " +
                        (response ? model::values::text(response->get_all_category_effects())
                                  : std::string("null")));
    // A missing response or an empty effect list counts as a cache miss. The return matters:
    // without it the host would get the cached result and then a second outcome from the network.
    if (!response || response->get_all_category_effects()->empty()) {
      fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
      return;
    }
    // This listener stands between the hub and the host in place of a ResultAdapter, so it has to
    // deliver the cached response itself.
    detail::HostDelivery(callbacks_).success(response);
  }
  // The cache failure is logged but not passed to the host, whose callbacks are left for the
  // network fetch to answer.
  void onFail(Channel, Failure failure) override {
    Logger::d(NativeLookHub::TAG,
              "fetchEffectListFromCache onFail, exception: " + detail::failureText(failure));
    fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
  }

 private:
  // A strong reference, so the hub is still there for the network fallback even if the
  // NativeLookHub that started the flow has been released.
  std::shared_ptr<LookHub> lookHub_;
  std::string panel_;
  bool download_;
  // A copy of the function pointers and context words. Only the pointers are copied, so what the
  // context words point to must stay valid until an outcome is delivered.
  ResultCallbacks callbacks_;
  bool afterCheck_;
};

// The update check in front of uniformFetchEffectList.
class UniformCheckAdapter : public listener::ILookHubBaseListener<bool> {
 public:
  // Keeps everything the later steps need, because the check's result carries only a bool.
  UniformCheckAdapter(std::shared_ptr<LookHub> lookHub,
                      std::string panel,
                      bool downloadAfterFetch,
                      const ResultCallbacks& callbacks)
      : lookHub_(std::move(lookHub)),
        panel_(std::move(panel)),
        download_(downloadAfterFetch),
        callbacks_(callbacks) {}
  void onSuccess(bool updated) override {
    Logger::d(NativeLookHub::TAG, std::string("checkedEffectListUpdate on Success, response: ") +
                                      (updated ? "true" : "false"));
    // A changed list makes the cached one stale, so the cache is skipped. Otherwise the cache is
    // read, and UniformCacheAdapter still turns to the network if it holds no effects.
    if (updated) {
      fetchFromNetwork(lookHub_, panel_, download_, callbacks_);
      return;
    }
    lookHub_->fetchEffectListFromCache(panel_, std::make_shared<UniformCacheAdapter>(
                                                   lookHub_, panel_, download_, callbacks_, true));
  }
  // A failed check does not end the request and is not reported to the host. The cache is tried
  // first, then the network if the read fails or finds no effects, so a stored list can still be
  // served when the check cannot be made.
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

// The order of the members matters: effectConfig_ is declared first and copies the pointer before
// lookHub_ moves it away. Swapped, effectConfig_ would end up null. Both then share one
// configuration, which is how services installed later through this object reach the hub's
// configuration.
NativeLookHub::NativeLookHub(std::shared_ptr<EffectConfig> effectConfig)
    : effectConfig_(effectConfig), lookHub_(std::make_shared<LookHub>(std::move(effectConfig))) {}

void NativeLookHub::setNetworkClient(lookkit_network_function function) {
  // The client is put in the configuration's holder rather than in this object, so whoever shares
  // the configuration finds the new one there.
  effectConfig_->get_effectNetWorker()->set(std::make_shared<HostNetworkClient>(function));
}

void NativeLookHub::setFileUnzipper(lookkit_unzip_function function) {
  effectConfig_->get_fileUnZipper()->set(std::make_shared<HostFileUnzipper>(function));
}

void NativeLookHub::setMonitorReport(lookkit_monitor_function function) {
  effectConfig_->get_monitorReport()->set(std::make_shared<HostMonitorReport>(function));
}

void NativeLookHub::setPlatformLogger(lookkit_logger_function function) {
  Logger::setLogger(std::make_shared<HostLogger>(function));
}

int32_t NativeLookHub::unzipTest(const std::string& zipPath, const std::string& destination) {
  // The local shared pointer keeps the unzipper alive through the call, even if setFileUnzipper
  // replaces it meanwhile. A -1 from the unzipper itself looks the same as having none.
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
  // The update callbacks take a bool and a failure record without an extra argument, so they do
  // not fit ResultCallbacks and have an adapter of their own.
  lookHub_->checkUpdate(panel, category, type, nullptr,
                        std::make_shared<detail::UpdateCheckAdapter>(
                            success, successCtx1, successCtx2, failure, failureCtx1, failureCtx2));
}

void NativeLookHub::downloadEffectList(const std::shared_ptr<EffectListObject>& effects,
                                       std::shared_ptr<model::DownloadEffectExtra> extra,
                                       const ResultCallbacks& callbacks) {
  // The task gets its own list, so items the host adds or removes later do not affect it, though
  // the effect records are shared. A null list from the host becomes an empty list, not a null
  // one.
  auto list = std::make_shared<model::RecordList<model::Effect>>();
  if (effects)
    *list = effects->items();
  // On failure the host gets the list that came with it, or null when there was none. This differs
  // from the fetch by ids, where a missing list becomes an empty one.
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
  // The fields are filled by position, and the context words are all void*, so the compiler would
  // not notice two of them swapped. Progress has no place in ResultCallbacks and travels beside it
  // with its single context word.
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
  // Copies the ids, so the host may change or release its list once this returns. Here a null list
  // stays null, unlike in downloadEffectList.
  auto ids = effectIds ? std::make_shared<std::vector<std::string>>(effectIds->items()) : nullptr;
  // Made before the request because the success line needs it later; the lambda keeps the text
  // instead of the list.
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

void NativeLookHub::fetchEffectListFromCache(const std::string& panel,
                                             const ResultCallbacks& callbacks) {
  // Uses the same adapter as the network fetch, so its log lines also say "fetchEffectList". There
  // is no fallback: a failed read goes to the host.
  lookHub_->fetchEffectListFromCache(panel, panelAdapter(callbacks, panel));
}

void NativeLookHub::fetchEffectListByResourceIds(
    const std::shared_ptr<core::StringListObject>& resourceIds,
    std::shared_ptr<LookHub::StringMap> extra,
    const ResultCallbacks& callbacks) {
  using Response = std::shared_ptr<model::net::EffectListResponse>;
  // Copied for the same reason as the effect ids above, and null is again passed on as null.
  auto ids =
      resourceIds ? std::make_shared<std::vector<std::string>>(resourceIds->items()) : nullptr;
  const std::string idText = core::stringListText(ids);
  // One converter serves both outcomes. A null response is turned into a null list first, so the
  // response is never dereferenced when a failure comes without one.
  auto effects = [](const Response& response) {
    return detail::effectListObject(response ? response->get_effect_list() : nullptr);
  };
  lookHub_->fetchEffectListByResourceIds(
      ids, std::move(extra),
      std::make_shared<ResultAdapter<Response>>(
          callbacks, effects, effects,
          [idText](const Response&) {
            return "success in fetchEffectListByResourceIds, resourceIds: " + idText;
          },
          [](const Failure& failure) {
            return "fetchEffectListByResourceIds OnFail, exception: " +
                   detail::failureText(failure);
          }));
}

void NativeLookHub::uniformFetchEffectList(const std::string& panel,
                                           bool downloadAfterFetch,
                                           const ResultCallbacks& callbacks) {
  // Only the check starts here; its listener chooses the next step. For an unchanged panel with an
  // empty cache the order is check, cache, network, and the callbacks are used once, by the
  // network fetch.
  lookHub_->checkedEffectListUpdate(
      panel, nullptr,
      std::make_shared<UniformCheckAdapter>(lookHub_, panel, downloadAfterFetch, callbacks));
}

void NativeLookHub::fetchPanelInfo(const std::string& panel,
                                   bool withCategoryEffects,
                                   const std::optional<std::string>& category,
                                   int32_t count,
                                   int32_t cursor,
                                   const ResultCallbacks& callbacks) {
  panelInfoFromNetwork(lookHub_, panel, withCategoryEffects, category, count, cursor, callbacks);
}

void NativeLookHub::fetchPanelInfoFromCache(const std::string& panel,
                                            bool withCategoryEffects,
                                            const std::optional<std::string>& category,
                                            int32_t count,
                                            int32_t cursor,
                                            const ResultCallbacks& callbacks) {
  // A plain cache read: a failure is delivered to the host with no argument, and the network is
  // not tried.
  lookHub_->fetchPanelInfoFromCache(
      panel, withCategoryEffects, category, count, cursor,
      recordAdapter<PanelInfo>(callbacks, "fetchPanelInfoFromCache", ", panel: " + panel));
}

void NativeLookHub::uniformFetchPanelInfo(const std::string& panel,
                                          bool withCategoryEffects,
                                          const std::optional<std::string>& category,
                                          int32_t count,
                                          int32_t cursor,
                                          const ResultCallbacks& callbacks) {
  // The steps below capture this pointer instead of |this|, so they keep the hub alive and do not
  // depend on the NativeLookHub still existing when they run.
  std::shared_ptr<LookHub> hub = lookHub_;
  // The four log lines are positional: check success, check failure, cache success, cache failure.
  // The callbacks are given both to the flow and to the network step, which builds its own adapter
  // from them.
  auto flow = std::make_shared<detail::UniformFetch<PanelInfo>>(
      callbacks,
      detail::UniformFetch<PanelInfo>::Lines{"checkPanelIsUpdate onSuccess, panel: " + panel,
                                             "checkPanelIsUpdate onFail, panel: " + panel,
                                             "fetchPanelInfoFromCache onSuccess, panel: " + panel,
                                             "fetchPanelInfoFromCache onFail, panel: " + panel},
      [hub, panel, withCategoryEffects, category, count, cursor, callbacks] {
        panelInfoFromNetwork(hub, panel, withCategoryEffects, category, count, cursor, callbacks);
      },
      [hub, panel, withCategoryEffects, category, count, cursor](auto adapter) {
        // A generic lambda, because the flow supplies the listener; this step only adds the
        // request's arguments.
        hub->fetchPanelInfoFromCache(panel, withCategoryEffects, category, count, cursor, adapter);
      });
  // The check is made for the panel alone. The category, count and cursor play no part in it and
  // matter only to the fetch that follows.
  flow->start([hub, panel](auto adapter) { hub->checkPanelIsUpdate(panel, nullptr, adapter); });
}

void NativeLookHub::fetchCategoryEffect(const std::string& panel,
                                        const std::optional<std::string>& category,
                                        int32_t count,
                                        int32_t cursor,
                                        int32_t sortingPosition,
                                        const std::optional<std::string>& version,
                                        const ResultCallbacks& callbacks) {
  // A null category goes through unchanged here; only uniformFetchCategoryEffect replaces it.
  categoryFromNetwork(lookHub_, panel, category, count, cursor, sortingPosition, version,
                      callbacks);
}

void NativeLookHub::fetchCategoryEffectFromCache(const std::string& panel,
                                                 const std::optional<std::string>& category,
                                                 int32_t count,
                                                 int32_t cursor,
                                                 int32_t sortingPosition,
                                                 const std::optional<std::string>& version,
                                                 const ResultCallbacks& callbacks) {
  lookHub_->fetchCategoryEffectFromCache(
      panel, category, count, cursor, sortingPosition, version,
      recordAdapter<CategoryPage>(callbacks, "fetchCategoryEffectFromCache",
                                  categoryWhere(panel, category)));
}

void NativeLookHub::uniformFetchCategoryEffect(const std::string& panel,
                                               const std::optional<std::string>& category,
                                               int32_t count,
                                               int32_t cursor,
                                               int32_t sortingPosition,
                                               const std::optional<std::string>& version,
                                               const ResultCallbacks& callbacks) {
  std::shared_ptr<LookHub> hub = lookHub_;
  // Only a missing category becomes "hot"; an empty string is a value and is kept. All steps below
  // must use |named|, not |category|, or the check could ask about one category and the fetch
  // return another.
  const std::optional<std::string> named = category.value_or("hot");
  // Built from |named|, so a request without a category is logged as ", panel: p, category: hot"
  // rather than "null".
  const std::string where = categoryWhere(panel, named);
  auto flow = std::make_shared<detail::UniformFetch<CategoryPage>>(
      callbacks,
      detail::UniformFetch<CategoryPage>::Lines{"", "",
                                                "fetchCategoryEffectFromCache onSuccess" + where,
                                                "fetchCategoryEffectFromCache onFail" + where},
      [hub, panel, named, count, cursor, sortingPosition, version, callbacks] {
        // This step logs through recordAdapter under "fetchCategoryEffect", which is why the
        // flow's own lines cover only the cache read.
        categoryFromNetwork(hub, panel, named, count, cursor, sortingPosition, version, callbacks);
      },
      [hub, panel, named, count, cursor, sortingPosition, version](auto adapter) {
        hub->fetchCategoryEffectFromCache(panel, named, count, cursor, sortingPosition, version,
                                          adapter);
      });
  // The check names the panel and category but not the cursor, count, sorting position or version,
  // so it does not tell one page of a category from another.
  flow->start([hub, panel, named](auto adapter) {
    hub->checkCategoryIsUpdate(panel, named, nullptr, adapter);
  });
}

bool NativeLookHub::isEffectDownloaded(const std::shared_ptr<model::Effect>& effect) {
  return lookHub_->isEffectDownloaded(effect);
}

bool NativeLookHub::isEffectDownloading(const std::shared_ptr<model::Effect>& effect) {
  return lookHub_->isEffectDownloading(effect);
}

// For a downloaded effect, the first such call can also set up the hub's algorithm repository, so
// it may do more work than the other two queries.
bool NativeLookHub::isEffectReady(const std::shared_ptr<model::Effect>& effect) {
  return lookHub_->isEffectReady(effect);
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

// Forwards only: lookHub_ and effectConfig_ are kept, so a later call on this object still reaches
// the same hub.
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
