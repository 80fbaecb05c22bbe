/*
 * Checks and completes a configuration, then serves as the single entry point for fetching,
 * downloading, updating and clearing effects. A call either goes to a repository, made on first
 * use, or becomes a task that is committed under the id of its registered listener. The
 * configuration is the shared state: the task manager and the effect cache are put into it by the
 * constructor, and repositories and tasks receive it. Some calls put a wrapping listener between
 * the work and the caller's listener and hand it shared_from_this(), so the object has to be owned
 * by a shared_ptr.
 */
#include "lookkit/hub/look_hub.h"

#include "lookkit/exec/base_task.h"
#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/look_hub_listeners.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/runtime/error_constants.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_download_manager.h"
#include "lookkit/storage/util/effect_cache_key_generator.h"
#include "lookkit/task/check_update_task.h"
#include "lookkit/task/download_effect_list_task.h"
#include "lookkit/task/fetch_effect_info_by_qr_code_task.h"
#include "lookkit/task/fetch_effect_list_by_ids_task.h"
#include "lookkit/task/fetch_favorite_list_task.h"
#include "lookkit/task/fetch_hot_effect_list_task.h"
#include "lookkit/task/fetch_panel_effect_list_task.h"
#include "lookkit/task/mod_favorite_task.h"
#include "lookkit/task/query_video_used_sticker_task.h"
#include "lookkit/task/search_effect_task.h"

namespace lookhub {

using repository::EffectDownloadManager;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;
using util::EffectCacheKeyGenerator;

// The effect store a facade registers for its folder when the configuration brings none.
std::shared_ptr<cache::ICache> makeEffectCache(const std::shared_ptr<EffectConfig>& config);

namespace {

// Clears the whole effect cache on the executor; nobody is told when it is done.
class ClearEffectsTask : public task::BaseTask {
 public:
  ClearEffectsTask(std::string id, std::shared_ptr<EffectConfig> config)
      : BaseTask(std::move(id), nullptr), config_(std::move(config)) {}

 protected:
  // The cache is looked up when the task runs, not when it is committed, so a cache set in between
  // is the one that gets cleared. Without a cache the task does nothing.
  void execute() override {
    if (std::shared_ptr<cache::ICache> cache = config_->get_cache()->get())
      cache->clear();
  }
  void onCancel() override {}

 private:
  std::shared_ptr<EffectConfig> config_;
};

// Absent and empty both become "default". Only the panel list calls use this; the update checks,
// the favorites and clearCache take the panel as given.
std::string panelOrDefault(const std::optional<std::string>& panel) {
  return panel && !panel->empty() ? *panel : std::string("default");
}

// The log line names the cause, while the exception carries the same text for each of them.
// Because this never returns, the checks that call it can go on to use what they have just tested.
[[noreturn]] void configurationError(const char* log) {
  Logger::e(LookHub::TAG, log);
  throw tessel::foundation::IllegalArgumentException(std::string("EffectConfiguration Error!"));
}

}  // namespace

// The order matters: the configuration is checked before anything reads it, and a failed check
// leaves the constructor by exception, before a task manager or a cache has been set up.
LookHub::LookHub(std::shared_ptr<EffectConfig> effectConfig)
    : effectConfig_(std::move(effectConfig)) {
  checkConfiguration();
  const FileManager& files = FileManager::getInstance();
  const std::string& algorithmDir = effectConfig_->get_algorithmDir();
  if (!files.exists(algorithmDir))
    files.mkdir(algorithmDir);  // a failure shows later, when a model is stored
  // A task manager that is already there is kept, and the configured executor is then not looked
  // at. Otherwise a new manager runs on the configured executor, or on an AsyncExecutor when there
  // is none.
  if (!effectConfig_->get_taskManager()) {
    std::shared_ptr<EffectConfig::ExecutorService> executor = effectConfig_->get_executor();
    if (!executor)
      executor = std::make_shared<tessel::foundation::concurrent::executor::AsyncExecutor>();
    // Stored in the configuration and not in this object, because destroy() and
    // downloadEffectList() fetch it from there, and other holders of the configuration see the
    // same one.
    effectConfig_->set_taskManager(task::TaskManager::Builder().setExecutor(executor).build());
  }
  // Needs the effect folder that checkConfiguration has accepted, as the cache is registered under
  // that path.
  prepareCache();
  // The effect fetcher is the configuration's: the builder's, or the platform's own that
  // build put in its place.
  // The monitor hand-over to the list decryptor and the decryptor itself belong to the
  // ANDROID platform type only; this library reports PC, so neither is installed here.
}

// Tests in the order of use: the configuration itself comes first because the later checks
// dereference it. The first failing check throws, so only one cause is logged.
void LookHub::checkConfiguration() const {
  if (!effectConfig_)
    configurationError(ErrorConstants::LOG_CONFIGURATION_NOT_SET);
  if (!effectConfig_->get_host())
    configurationError(ErrorConstants::LOG_HOST_NOT_SET);
  if (!effectConfig_->get_jsonConverter())
    configurationError(ErrorConstants::LOG_JSON_CONCERT_NOT_SET);
  const std::string& effectDir = effectConfig_->get_effectDir();
  if (effectDir.empty())
    configurationError(ErrorConstants::LOG_CACHE_DIR_NOT_SET);
  const FileManager& files = FileManager::getInstance();
  if (!files.exists(effectDir)) {
    // The result of mkdir is ignored and the folder is looked for again, so one that somebody else
    // created between the two checks counts as success.
    files.mkdir(effectDir);
    if (!files.exists(effectDir))
      configurationError(ErrorConstants::LOG_CACHE_DIR_NOT_SET);
  }
}

// The configuration's own cache replaces the folder's registration; without one the
// configuration takes the folder's, made and registered in the same step when there is none,
// so facades built at once over one folder share one cache and one journal.
void LookHub::prepareCache() {
  cache::EffectCacheManager& caches = cache::EffectCacheManager::getInstance();
  const std::string& effectDir = effectConfig_->get_effectDir();
  // get_cache() gives a holder that can be empty, so the cache inside it has to be tested before
  // use.
  if (std::shared_ptr<cache::ICache> given = effectConfig_->get_cache()->get()) {
    caches.setCache(effectDir, given);
    return;
  }
  // Setting the cache in the configuration's holder is what lets clearCache, deleteEffect and the
  // clearing task find it later.
  effectConfig_->get_cache()->set(
      caches.getOrCreateCache(effectDir, [this] { return makeEffectCache(effectConfig_); }));
}

// std::call_once lets threads that arrive together build one repository and makes the others wait
// for it. If the construction throws, the flag stays unset and the next call tries again. The
// getters below work the same way.
std::shared_ptr<repository::EffectRepository> LookHub::get_effectRepository() {
  std::call_once(effectRepositoryOnce_, [this] {
    effectRepository_ = std::make_shared<repository::EffectRepository>(effectConfig_);
  });
  return effectRepository_;
}

std::shared_ptr<repository::EffectListRepository> LookHub::get_effectListRepository() {
  std::call_once(effectListRepositoryOnce_, [this] {
    effectListRepository_ = std::make_shared<repository::EffectListRepository>(effectConfig_);
  });
  return effectListRepository_;
}

std::shared_ptr<repository::UserEffectRepository> LookHub::get_userEffectRepository() {
  std::call_once(userEffectRepositoryOnce_, [this] {
    userEffectRepository_ = std::make_shared<repository::UserEffectRepository>(effectConfig_);
  });
  return userEffectRepository_;
}

std::shared_ptr<repository::ResourceRepository> LookHub::get_resourceRepository() {
  std::call_once(resourceRepositoryOnce_, [this] {
    resourceRepository_ = std::make_shared<repository::ResourceRepository>(effectConfig_);
  });
  return resourceRepository_;
}

// Unlike the repositories, the store is built without the configuration.
std::shared_ptr<repository::EffectListStore> LookHub::get_effectListStore() {
  std::call_once(effectListStoreOnce_,
                 [this] { effectListStore_ = std::make_shared<repository::EffectListStore>(); });
  return effectListStore_;
}

// Stops the task manager first, then drops the listeners waiting for downloads, then the
// registered callbacks. The download manager is reached through getInstance(), so the second step
// acts on an object that other facades use too.
void LookHub::destroy() {
  if (std::shared_ptr<task::TaskManager> manager = effectConfig_->get_taskManager())
    manager->destroy();
  EffectDownloadManager::getInstance().clearWaitingListeners();
  effectConfig_->callbackManager()->destroy();
}

// Drops the registered callbacks only; unlike destroy(), it leaves the task manager and the
// listeners waiting for downloads alone.
void LookHub::removeAllListener() {
  effectConfig_->callbackManager()->destroy();
}

// An absent panel clears nothing; it is not turned into "default" as in fetchEffectList, so a
// caller that fetched without a panel has to name "default" here.
void LookHub::clearCache(const std::optional<std::string>& panel) {
  if (!panel)
    return;
  // One panel leaves entries under several kinds of key, so each kind needs a pattern of its own.
  const std::string patterns[] = {
      EffectCacheKeyGenerator::generatePanelPattern(panel),
      EffectCacheKeyGenerator::generatePanelInfoVersionPattern(*panel),
      EffectCacheKeyGenerator::generateCategoryCachePattern(*panel),
      EffectCacheKeyGenerator::generateCategoryVersionPattern(*panel),
  };
  for (const std::string& pattern : patterns) {
    // The holder is read again for each pattern, so the cache may be replaced or missing between
    // two rounds.
    if (std::shared_ptr<cache::ICache> cache = effectConfig_->get_cache()->get())
      cache->removePattern(pattern);
  }
  // The version of the panel's effect list has a single exact key, which is removed by name and
  // not by pattern.
  clearVersion(*panel);
}

// The key comes from the fetch task itself, so a change to its format there carries over to this
// removal.
void LookHub::clearVersion(const std::string& panel) {
  if (std::shared_ptr<cache::ICache> cache = effectConfig_->get_cache()->get())
    cache->remove(task::FetchPanelEffectListTask::versionKey(panel));
}

// Unlike clearCache and deleteEffect, which work on the caller's thread, this only commits a task,
// so entries may still be there when it returns.
void LookHub::clearEffects() {
  repository::commitTask(
      *effectConfig_, std::make_shared<ClearEffectsTask>(repository::newTaskId(), effectConfig_));
}

// An effect can have two entries, one under its id and one for its archive: id "42" removes "42"
// and "42.zip". A null effect is ignored.
void LookHub::deleteEffect(const std::shared_ptr<model::Effect>& effect) {
  if (!effect)
    return;
  if (std::shared_ptr<cache::ICache> cache = effectConfig_->get_cache()->get())
    cache->remove(effect->get_id());
  if (std::shared_ptr<cache::ICache> cache = effectConfig_->get_cache()->get())
    cache->remove(effect->get_id() + ".zip");
}

// The fetch is made with true, where fetchEffect passes false, and without a listener, so its
// outcome is not reported here. The answer comes from the download manager, asked for this
// configuration's effect folder, and the effect must also be valid.
bool LookHub::isEffectDownloaded(const std::shared_ptr<model::Effect>& effect) {
  get_effectRepository()->fetchEffect(effect, true, nullptr);
  return EffectDownloadManager::getInstance().isDownloaded(effect,
                                                           effectConfig_->get_effectDir()) &&
         util::EffectUtils::isEffectValid(effect);
}

// Validity is tested before the effect is dereferenced for its checksum. The download manager is
// asked by expected MD5 and not by id, so two effects with the same checksum get the same answer.
bool LookHub::isEffectDownloading(const std::shared_ptr<model::Effect>& effect) {
  if (!util::EffectUtils::isEffectValid(effect))
    return false;
  return EffectDownloadManager::getInstance().isDownloading(model::expectedMd5(*effect));
}

// The repository reports to the wrapper, which has the caller's listener and the download flag, so
// what follows the fetch is decided there. The false argument separates this from the cache
// variant below.
void LookHub::fetchEffectList(const std::optional<std::string>& panel,
                              bool downloadAfterFetch,
                              std::shared_ptr<StringMap> extra,
                              Listener<Channel> listener) {
  auto wrapper =
      std::make_shared<detail::PanelListListener>(shared_from_this(), listener, downloadAfterFetch);
  get_effectListRepository()->fetchPanelEffectList(panelOrDefault(panel), false, std::move(extra),
                                                   wrapper);
}

// Same repository call with true and without extra parameters. The wrapper is a different one and
// takes no download flag.
void LookHub::fetchEffectListFromCache(const std::optional<std::string>& panel,
                                       Listener<Channel> listener) {
  auto wrapper = std::make_shared<detail::PanelCacheListener>(shared_from_this(), listener);
  get_effectListRepository()->fetchPanelEffectList(panelOrDefault(panel), true, nullptr, wrapper);
}

// Without a download the caller's listener goes straight to the repository. With one, a wrapper
// takes its place and receives the fetched list first.
void LookHub::fetchEffectList(std::shared_ptr<std::vector<std::string>> effectIds,
                              bool downloadAfterFetch,
                              std::shared_ptr<StringMap> extra,
                              Listener<Effects> listener) {
  if (!downloadAfterFetch) {
    get_effectRepository()->fetchEffectListById(std::move(effectIds), std::move(extra), listener);
    return;
  }
  get_effectRepository()->fetchEffectListById(
      std::move(effectIds), std::move(extra),
      std::make_shared<detail::IdListDownloadListener>(shared_from_this(), listener));
}

void LookHub::fetchEffect(std::shared_ptr<model::Effect> effect, FetchListener listener) {
  get_effectRepository()->fetchEffect(std::move(effect), false, std::move(listener));
}

// Treats one id as a list of one: "42" becomes {"42"} and takes the path with download above. Two
// wrappers are then in play, the inner one turning the list result into an answer for the
// single-effect listener.
void LookHub::fetchEffect(const std::string& effectId,
                          std::shared_ptr<StringMap> extra,
                          FetchListener listener) {
  fetchEffectList(std::make_shared<std::vector<std::string>>(1, effectId), true, std::move(extra),
                  std::make_shared<detail::FirstEffectListener>(std::move(listener)));
}

void LookHub::downloadEffectList(Effects effects,
                                 Listener<Effects> listener,
                                 std::shared_ptr<model::DownloadEffectExtra> extra) {
  // Tested before the listener is registered, so that without a task manager no registration is
  // left behind; the listener is then not called from here.
  std::shared_ptr<task::TaskManager> manager = effectConfig_->get_taskManager();
  if (!manager)
    return;
  // Registered before the commit, because the task may run at once and needs the id to find its
  // listener.
  const std::string id = repository::registerListener(*effectConfig_, listener);
  manager->commit(std::make_shared<task::DownloadEffectListTask>(effectConfig_, std::move(effects),
                                                                 id, std::move(extra)));
}

void LookHub::fetchDownloadedEffectList(const std::optional<std::string>& panel,
                                        Listener<Channel> listener) {
  get_effectListRepository()->fetchDownloadedEffectList(panelOrDefault(panel), std::move(listener));
}

// The shared path of the three update checks further down, which differ in type and in whether
// they name a category.
void LookHub::checkUpdate(const std::optional<std::string>& panel,
                          const std::optional<std::string>& category,
                          int32_t type,
                          std::shared_ptr<StringMap> extra,
                          Listener<bool> listener) {
  // The factory captures by reference and moves out of extra, so commitWith has to call it before
  // returning and no more than once. The same holds for the factories below.
  commitWith(listener, [&](const std::string& id) {
    // Each check gets a new version holder, so checks running side by side do not share one.
    return std::make_shared<task::CheckUpdateTask>(
        effectConfig_, panel, category, type, std::move(extra),
        std::make_shared<task::CheckUpdateTask::VersionHolder>(), id);
  });
}

void LookHub::fetchHotEffect(
    int32_t count,
    int32_t cursor,
    std::shared_ptr<StringMap> extra,
    Listener<std::shared_ptr<model::net::FetchHotEffectResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::FetchHotEffectListTask>(effectConfig_, count, cursor, id,
                                                          std::move(extra));
  });
}

// Shares its task class with fetchEffectListByResourceIds; only the last argument, true here, says
// that the ids are effect ids.
void LookHub::fetchEffectListByEffectIds(
    std::shared_ptr<std::vector<std::string>> effectIds,
    std::shared_ptr<StringMap> extra,
    Listener<std::shared_ptr<model::net::EffectListResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::FetchEffectListByIdsTask>(effectConfig_, std::move(effectIds), id,
                                                            std::move(extra), true);
  });
}

// The false at the end marks the strings as resource ids. Both kinds have the same type, so the
// compiler would not notice a mix-up.
void LookHub::fetchEffectListByResourceIds(
    std::shared_ptr<std::vector<std::string>> resourceIds,
    std::shared_ptr<StringMap> extra,
    Listener<std::shared_ptr<model::net::EffectListResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::FetchEffectListByIdsTask>(effectConfig_, std::move(resourceIds),
                                                            id, std::move(extra), false);
  });
}

void LookHub::fetchEffect(std::shared_ptr<model::EffectQRCode> qrCode,
                          Listener<std::shared_ptr<model::Effect>> listener) {
  // The task is registered with the relay and not with the caller's listener, so its result passes
  // through the relay first.
  auto relay = std::make_shared<detail::QrCodeListener>(shared_from_this(), std::move(listener));
  commitWith(relay, [&](const std::string& id) {
    return std::make_shared<task::FetchEffectInfoByQRCodeTask>(effectConfig_, std::move(qrCode),
                                                               id);
  });
}

// The panel is handed on as it is: an absent one stays absent and is not replaced by "default".
void LookHub::fetchFavoriteList(
    const std::optional<std::string>& panel,
    std::shared_ptr<StringMap> extra,
    Listener<std::shared_ptr<model::net::FetchFavoriteListResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::FetchFavoriteListTask>(effectConfig_, panel, id,
                                                         std::move(extra));
  });
}

// One task class serves both directions of the change, told apart by isFavorite.
void LookHub::modifyFavoriteList(const std::optional<std::string>& panel,
                                 std::shared_ptr<std::vector<std::string>> effectIds,
                                 bool isFavorite,
                                 std::shared_ptr<StringMap> extra,
                                 Listener<std::shared_ptr<std::vector<std::string>>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::ModFavoriteTask>(effectConfig_, panel, id, std::move(effectIds),
                                                   std::move(extra), isFavorite);
  });
}

// Count and cursor go to the task as given; no range is enforced here.
void LookHub::searchEffect(const std::string& panel,
                           const std::string& keyword,
                           int32_t count,
                           int32_t cursor,
                           std::shared_ptr<StringMap> extra,
                           Listener<std::shared_ptr<model::net::SearchEffectResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::SearchEffectTask>(effectConfig_, panel, keyword, count, cursor,
                                                    std::move(extra), id);
  });
}

void LookHub::queryVideoUsedStickers(
    std::shared_ptr<StringMap> extra,
    Listener<std::shared_ptr<model::net::EffectListResponse>> listener) {
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::QueryVideoUsedStickerTask>(effectConfig_, std::move(extra), id);
  });
}

// Names no category, and the type selects the panel's effect list as the thing to compare.
void LookHub::checkedEffectListUpdate(const std::optional<std::string>& panel,
                                      std::shared_ptr<StringMap> extra,
                                      Listener<bool> listener) {
  checkUpdate(panel, std::nullopt, task::CheckUpdateTask::TYPE_EFFECT_LIST, std::move(extra),
              std::move(listener));
}

// The false before extra is the only switch between this call and fetchPanelInfoFromCache; both
// end in the same repository method.
void LookHub::fetchPanelInfo(const std::string& panel,
                             bool withCategoryEffects,
                             const std::optional<std::string>& category,
                             int32_t count,
                             int32_t cursor,
                             std::shared_ptr<StringMap> extra,
                             Listener<PanelInfo> listener) {
  get_effectListRepository()->fetchPanelInfo(panel, withCategoryEffects, category, count, cursor,
                                             false, std::move(extra), std::move(listener));
}

// Passes true for the cache and a null map, since this variant takes no extra parameters.
void LookHub::fetchPanelInfoFromCache(const std::string& panel,
                                      bool withCategoryEffects,
                                      const std::optional<std::string>& category,
                                      int32_t count,
                                      int32_t cursor,
                                      Listener<PanelInfo> listener) {
  get_effectListRepository()->fetchPanelInfo(panel, withCategoryEffects, category, count, cursor,
                                             true, nullptr, std::move(listener));
}

void LookHub::fetchCategoryEffect(const std::string& panel,
                                  const std::optional<std::string>& category,
                                  int32_t count,
                                  int32_t cursor,
                                  int32_t sortingPosition,
                                  const std::optional<std::string>& version,
                                  std::shared_ptr<StringMap> extra,
                                  Listener<CategoryPage> listener) {
  // The bool after version plays the same part as in fetchPanelInfo: false here, true in the cache
  // variant below.
  get_effectListRepository()->fetchCategoryEffect(panel, category, count, cursor, sortingPosition,
                                                  version, false, std::move(extra),
                                                  std::move(listener));
}

void LookHub::fetchCategoryEffectFromCache(const std::string& panel,
                                           const std::optional<std::string>& category,
                                           int32_t count,
                                           int32_t cursor,
                                           int32_t sortingPosition,
                                           const std::optional<std::string>& version,
                                           Listener<CategoryPage> listener) {
  // With true in that place no extra parameters are sent; paging, sorting position and version are
  // passed on exactly as in the call above.
  get_effectListRepository()->fetchCategoryEffect(panel, category, count, cursor, sortingPosition,
                                                  version, true, nullptr, std::move(listener));
}

// The only one of the three checks that passes a category on; an absent one is not rejected here.
void LookHub::checkCategoryIsUpdate(const std::optional<std::string>& panel,
                                    const std::optional<std::string>& category,
                                    std::shared_ptr<StringMap> extra,
                                    Listener<bool> listener) {
  checkUpdate(panel, category, task::CheckUpdateTask::TYPE_CATEGORY, std::move(extra),
              std::move(listener));
}

// Differs from checkedEffectListUpdate in the type alone, so it asks about the panel info and not
// about the effect list.
void LookHub::checkPanelIsUpdate(const std::optional<std::string>& panel,
                                 std::shared_ptr<StringMap> extra,
                                 Listener<bool> listener) {
  checkUpdate(panel, std::nullopt, task::CheckUpdateTask::TYPE_PANEL_INFO, std::move(extra),
              std::move(listener));
}

// The update time travels as text and is neither parsed nor compared here; that is left to the
// user effect repository, which updateTag uses as well.
void LookHub::isTagUpdated(const std::string& tagId,
                           const std::string& updateTime,
                           Listener<bool> listener) {
  get_userEffectRepository()->isTagUpdated(tagId, updateTime, std::move(listener));
}

void LookHub::updateTag(const std::string& tagId,
                        const std::string& updateTime,
                        std::shared_ptr<listener::IUpdateTagListener> listener) {
  get_userEffectRepository()->updateTag(tagId, updateTime, std::move(listener));
}

}  // namespace lookhub
