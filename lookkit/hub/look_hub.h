// LookHub: the object-facing facade of the effect platform, one per EffectConfig. The
// constructor checks the configuration and prepares the effect folder, the task manager and
// the effect cache (shared by every facade over the same folder); the repositories and the
// current channel's store are made on first use. Each request operation registers the
// caller's listener, commits one task and returns at once; results reach the listener later
// on lookkit's main looper. The state operations (clears, deletes, download
// queries) run on the caller's thread. Any thread may call it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/exec/task_manager.h"
#include "lookkit/model/effect.h"
#include "lookkit/model/records.h"
#include "lookkit/repository/effect_list_store.h"
#include "lookkit/repository/effect_repositories.h"
#include "lookkit/repository/repository_tasks.h"
#include "lookkit/repository/resource_repository.h"

namespace lookhub {
namespace repository {
class AlgorithmRepository;
}

class LookHub : public core::Object, public std::enable_shared_from_this<LookHub> {
 public:
  static constexpr const char* TAG = "LookHub";
  using StringMap = std::map<std::string, std::string>;
  using Effects = model::RecordListRef<model::Effect>;
  using Channel = std::shared_ptr<model::EffectChannelResponse>;
  using PanelInfo = std::shared_ptr<model::PanelInfoModel>;
  using CategoryPage = std::shared_ptr<model::CategoryPageModel>;
  template <typename T>
  using Listener = std::shared_ptr<listener::ILookHubBaseListener<T>>;
  using FetchListener = std::shared_ptr<listener::IFetchEffectListener>;

  // Throws IllegalArgumentException "EffectConfiguration Error!" (after logging the first
  // failing check) for a configuration it cannot run on.
  explicit LookHub(std::shared_ptr<EffectConfig> effectConfig);

  const std::shared_ptr<EffectConfig>& get_effectConfig() const { return effectConfig_; }

  // State.
  void destroy();
  void removeAllListener();
  void clearCache(const std::optional<std::string>& panel);
  void clearEffects();
  void clearVersion(const std::string& panel);
  void deleteEffect(const std::shared_ptr<model::Effect>& effect);
  bool isEffectDownloaded(const std::shared_ptr<model::Effect>& effect);
  bool isEffectDownloading(const std::shared_ptr<model::Effect>& effect);
  Channel getCurrentEffectChannel() { return get_effectListStore()->getCurrentEffectChannel(); }

  // Requests.
  void fetchEffectList(const std::optional<std::string>& panel,
                       bool downloadAfterFetch,
                       std::shared_ptr<StringMap> extra,
                       Listener<Channel> listener);
  void fetchEffectListFromCache(const std::optional<std::string>& panel,
                                Listener<Channel> listener);
  void fetchEffectList(std::shared_ptr<std::vector<std::string>> effectIds,
                       bool downloadAfterFetch,
                       std::shared_ptr<StringMap> extra,
                       Listener<Effects> listener);
  void fetchEffect(std::shared_ptr<model::Effect> effect, FetchListener listener);
  void fetchEffect(const std::string& effectId,
                   std::shared_ptr<StringMap> extra,
                   FetchListener listener);
  void downloadEffectList(Effects effects,
                          Listener<Effects> listener,
                          std::shared_ptr<model::DownloadEffectExtra> extra);
  void fetchDownloadedEffectList(const std::optional<std::string>& panel,
                                 Listener<Channel> listener);
  void fetchPanelInfo(const std::string& panel,
                      bool withCategoryEffects,
                      const std::optional<std::string>& category,
                      int32_t count,
                      int32_t cursor,
                      std::shared_ptr<StringMap> extra,
                      Listener<PanelInfo> listener);
  void fetchPanelInfoFromCache(const std::string& panel,
                               bool withCategoryEffects,
                               const std::optional<std::string>& category,
                               int32_t count,
                               int32_t cursor,
                               Listener<PanelInfo> listener);
  void fetchCategoryEffect(const std::string& panel,
                           const std::optional<std::string>& category,
                           int32_t count,
                           int32_t cursor,
                           int32_t sortingPosition,
                           const std::optional<std::string>& version,
                           std::shared_ptr<StringMap> extra,
                           Listener<CategoryPage> listener);
  void fetchCategoryEffectFromCache(const std::string& panel,
                                    const std::optional<std::string>& category,
                                    int32_t count,
                                    int32_t cursor,
                                    int32_t sortingPosition,
                                    const std::optional<std::string>& version,
                                    Listener<CategoryPage> listener);
  // The effects named by effect ids or by resource ids; the listener gets the whole response.
  void fetchEffectListByEffectIds(
      std::shared_ptr<std::vector<std::string>> effectIds,
      std::shared_ptr<StringMap> extra,
      Listener<std::shared_ptr<model::net::EffectListResponse>> listener);
  void fetchEffectListByResourceIds(
      std::shared_ptr<std::vector<std::string>> resourceIds,
      std::shared_ptr<StringMap> extra,
      Listener<std::shared_ptr<model::net::EffectListResponse>> listener);
  // The hot list; the stored one, marked isFromCache, when the request fails.
  void fetchHotEffect(int32_t count,
                      int32_t cursor,
                      std::shared_ptr<StringMap> extra,
                      Listener<std::shared_ptr<model::net::FetchHotEffectResponse>> listener);
  // The effect a scanned code names, downloaded; the listener gets the downloaded effect.
  void fetchEffect(std::shared_ptr<model::EffectQRCode> qrCode,
                   Listener<std::shared_ptr<model::Effect>> listener);
  // The user's favourites of a panel.
  void fetchFavoriteList(const std::optional<std::string>& panel,
                         std::shared_ptr<StringMap> extra,
                         Listener<std::shared_ptr<model::net::FetchFavoriteListResponse>> listener);
  // Adds the effects to the favourites (isFavorite) or removes them; the listener gets the ids.
  void modifyFavoriteList(const std::optional<std::string>& panel,
                          std::shared_ptr<std::vector<std::string>> effectIds,
                          bool isFavorite,
                          std::shared_ptr<StringMap> extra,
                          Listener<std::shared_ptr<std::vector<std::string>>> listener);
  // The effects of a panel matching a keyword; none found is a failure (10014).
  void searchEffect(const std::string& panel,
                    const std::string& keyword,
                    int32_t count,
                    int32_t cursor,
                    std::shared_ptr<StringMap> extra,
                    Listener<std::shared_ptr<model::net::SearchEffectResponse>> listener);
  // The stickers the user has used in videos; the listener gets the whole response.
  void queryVideoUsedStickers(std::shared_ptr<StringMap> extra,
                              Listener<std::shared_ptr<model::net::EffectListResponse>> listener);
  // Provider stickers and resources.
  using ProviderPage = std::shared_ptr<model::ProviderEffectModel>;
  using ResourceList = std::shared_ptr<model::ResourceListModel>;
  using ResourceDownloaded = std::shared_ptr<model::ResourceDownloadedBean>;
  using ProviderListener = std::shared_ptr<listener::IDownloadProviderEffectProgressListener>;
  // Downloads the sticker's image into the effect folder (its path, or effectDir/<id>.gif).
  void downloadProviderEffect(std::shared_ptr<model::ProviderEffect> providerEffect,
                              ProviderListener listener);
  // A provider's recommended stickers (the flag is not used); the page is also stored.
  void fetchProviderEffect(const std::optional<std::string>& library,
                           bool flag,
                           int32_t cursor,
                           int32_t count,
                           std::shared_ptr<StringMap> extra,
                           Listener<ProviderPage> listener);
  void searchProviderEffect(const std::optional<std::string>& word,
                            const std::optional<std::string>& library,
                            int32_t cursor,
                            int32_t count,
                            Listener<ProviderPage> listener);
  void fetchResourceList(std::shared_ptr<StringMap> extra, Listener<ResourceList> listener);
  // The list, then each resource downloaded into effectDir/resource_ex and unpacked; the
  // download listener hears each resource with its folder, or a failure with an empty path.
  void fetchResourceListWithDownload(std::shared_ptr<StringMap> extra,
                                     Listener<ResourceList> listListener,
                                     Listener<ResourceDownloaded> downloadListener);

  // Kinds: 0 the panel's effect list, 1 a category, 2 the panel's info.
  void checkUpdate(const std::optional<std::string>& panel,
                   const std::optional<std::string>& category,
                   int32_t type,
                   std::shared_ptr<StringMap> extra,
                   Listener<bool> listener);
  void checkedEffectListUpdate(const std::optional<std::string>& panel,
                               std::shared_ptr<StringMap> extra,
                               Listener<bool> listener);
  void checkCategoryIsUpdate(const std::optional<std::string>& panel,
                             const std::optional<std::string>& category,
                             std::shared_ptr<StringMap> extra,
                             Listener<bool> listener);
  void checkPanelIsUpdate(const std::optional<std::string>& panel,
                          std::shared_ptr<StringMap> extra,
                          Listener<bool> listener);
  void isTagUpdated(const std::string& tagId,
                    const std::string& updateTime,
                    Listener<bool> listener);
  void updateTag(const std::string& tagId,
                 const std::string& updateTime,
                 std::shared_ptr<listener::IUpdateTagListener> listener);

  // The repositories, made on first use.
  std::shared_ptr<repository::EffectRepository> get_effectRepository();
  std::shared_ptr<repository::EffectListRepository> get_effectListRepository();
  std::shared_ptr<repository::UserEffectRepository> get_userEffectRepository();
  std::shared_ptr<repository::ResourceRepository> get_resourceRepository();
  std::shared_ptr<repository::EffectListStore> get_effectListStore();

  // Stores the panel list a fetch delivered as the current channel.
  void setCurrentEffectChannel(Channel channel) {
    get_effectListStore()->setCurrentEffectChannel(std::move(channel));
  }

  // Models (look_hub_models.cc). Downloaded, and the effect's models are all present and
  // current (never for an effect whose requirements arrive only encrypted).
  bool isEffectReady(const std::shared_ptr<model::Effect>& effect);
  // Downloads the models that the requirements and the named models need; the listener gets
  // the resource finder's effect handle.
  void fetchResourcesByRequirementsAndModelNames(
      std::shared_ptr<std::vector<std::string>> requirements,
      std::shared_ptr<std::map<std::string, std::vector<std::string>>> modelNames,
      Listener<int64_t> listener);
  // Downloads the models that the requirements need; the listener gets the requirements.
  void fetchResourcesNeededByRequirements(
      std::shared_ptr<std::vector<std::string>> requirements,
      Listener<std::shared_ptr<std::vector<std::string>>> listener);
  // The process-wide model repository; initialised with this configuration on first use
  // when no other configuration did so before.
  std::shared_ptr<repository::AlgorithmRepository> get_algorithmRepository();

  // Registers the listener (when given) under a new task id and commits the task that
  // make(id) builds; the private listeners chain their follow-up requests through it.
  template <typename L, typename Make>
  void commitWith(const L& listener, Make make) {
    const std::string id = repository::registerListener(*effectConfig_, listener);
    repository::commitTask(*effectConfig_, make(id));
  }

 private:
  void checkConfiguration() const;
  void prepareCache();

  std::shared_ptr<EffectConfig> effectConfig_;
  std::once_flag effectRepositoryOnce_, effectListRepositoryOnce_, userEffectRepositoryOnce_;
  std::shared_ptr<repository::EffectRepository> effectRepository_;
  std::shared_ptr<repository::EffectListRepository> effectListRepository_;
  std::shared_ptr<repository::UserEffectRepository> userEffectRepository_;
  std::once_flag resourceRepositoryOnce_, effectListStoreOnce_;
  std::shared_ptr<repository::ResourceRepository> resourceRepository_;
  std::shared_ptr<repository::EffectListStore> effectListStore_;
  std::once_flag algorithmRepositoryOnce_;
  std::shared_ptr<repository::AlgorithmRepository> algorithmRepository_;
};

}  // namespace lookhub
