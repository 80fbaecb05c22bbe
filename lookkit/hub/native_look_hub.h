// NativeLookHub: the facade a host drives through plain C functions. It installs the host's
// services (network, unzip, monitor, log) as adapters, and turns each request into a LookHub
// operation whose result reaches the host's C callbacks, with the host's two context words,
// as new pinned references the host releases. Every callback runs on lookkit's main looper,
// in posting order, never inside the operation's call. Any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/hub/host_services.h"
#include "lookkit/hub/look_hub.h"
#include "lookkit/hub/native_net_request.h"
#include "lookkit/runtime/host_objects.h"

extern "C" {
typedef void (*lookkit_success_callback)(void* result, void* ctx1, void* ctx2);
typedef void (*lookkit_failure_callback)(void* argument, void* failure, void* ctx1, void* ctx2);
typedef void (*lookkit_update_success_callback)(bool updated, void* ctx1, void* ctx2);
typedef void (*lookkit_update_failure_callback)(void* failure, void* ctx1, void* ctx2);
typedef void (*lookkit_progress_callback)(double fraction, void* ctx);
typedef void (*lookkit_resource_failure_callback)(void* failure, void* ctx1, void* ctx2);
typedef void (*lookkit_resource_download_callback)(void* resource,
                                                   const char* localFilePath,
                                                   void* ctx1,
                                                   void* ctx2);
}

namespace lookhub {

// A request's two outcome callbacks with their context words.
struct ResultCallbacks {
  lookkit_success_callback success = nullptr;
  void* successCtx1 = nullptr;
  void* successCtx2 = nullptr;
  lookkit_failure_callback failure = nullptr;
  void* failureCtx1 = nullptr;
  void* failureCtx2 = nullptr;
};

class NativeLookHub : public core::Object {
 public:
  static constexpr const char* TAG = "NativeLookHub";
  using NativeNetRequest = lookhub::NativeNetRequest;
  using ErrorMsgHolder = lookhub::ErrorMsgHolder;
  using EffectListObject = core::ArrayListObject<std::shared_ptr<model::Effect>>;

  explicit NativeLookHub(std::shared_ptr<EffectConfig> effectConfig);

  const std::shared_ptr<EffectConfig>& get_effectConfig() const { return effectConfig_; }
  const std::shared_ptr<LookHub>& get_lookHub() const { return lookHub_; }

  // Host services; each replaces what was installed before.
  void setNetworkClient(lookkit_network_function function);
  void setFileUnzipper(lookkit_unzip_function function);
  void setMonitorReport(lookkit_monitor_function function);
  // Process-wide: every configuration logs through it afterwards.
  void setPlatformLogger(lookkit_logger_function function);
  // The installed unzipper's answer; -1 without one.
  int32_t unzipTest(const std::string& zipPath, const std::string& destination);

  void checkUpdate(const std::string& panel,
                   const std::optional<std::string>& category,
                   int32_t type,
                   lookkit_update_success_callback success,
                   void* successCtx1,
                   void* successCtx2,
                   lookkit_update_failure_callback failure,
                   void* failureCtx1,
                   void* failureCtx2);
  void downloadEffectList(const std::shared_ptr<EffectListObject>& effects,
                          std::shared_ptr<model::DownloadEffectExtra> extra,
                          const ResultCallbacks& callbacks);
  void fetchEffect(std::shared_ptr<model::Effect> effect,
                   lookkit_success_callback success,
                   void* successCtx1,
                   void* successCtx2,
                   lookkit_progress_callback progress,
                   void* progressCtx,
                   lookkit_failure_callback failure,
                   void* failureCtx1,
                   void* failureCtx2);
  void fetchEffectList(const std::string& panel,
                       bool downloadAfterFetch,
                       const ResultCallbacks& callbacks);
  void fetchEffectList(const std::shared_ptr<core::StringListObject>& effectIds,
                       const ResultCallbacks& callbacks);
  void fetchEffectListFromCache(const std::string& panel, const ResultCallbacks& callbacks);
  // The host gets the response's effect list (an empty one when there is none), on failure
  // too.
  void fetchEffectListByResourceIds(const std::shared_ptr<core::StringListObject>& resourceIds,
                                    std::shared_ptr<LookHub::StringMap> extra,
                                    const ResultCallbacks& callbacks);
  // The cache when the service says the panel's list is unchanged and the cache has effects,
  // else the network; only the final network fetch reports a failure.
  void uniformFetchEffectList(const std::string& panel,
                              bool downloadAfterFetch,
                              const ResultCallbacks& callbacks);

  void fetchPanelInfo(const std::string& panel,
                      bool withCategoryEffects,
                      const std::optional<std::string>& category,
                      int32_t count,
                      int32_t cursor,
                      const ResultCallbacks& callbacks);
  void fetchPanelInfoFromCache(const std::string& panel,
                               bool withCategoryEffects,
                               const std::optional<std::string>& category,
                               int32_t count,
                               int32_t cursor,
                               const ResultCallbacks& callbacks);
  // The cache when the service says the panel's info is unchanged and a model is stored (even
  // one without effects), else the network.
  void uniformFetchPanelInfo(const std::string& panel,
                             bool withCategoryEffects,
                             const std::optional<std::string>& category,
                             int32_t count,
                             int32_t cursor,
                             const ResultCallbacks& callbacks);
  void fetchCategoryEffect(const std::string& panel,
                           const std::optional<std::string>& category,
                           int32_t count,
                           int32_t cursor,
                           int32_t sortingPosition,
                           const std::optional<std::string>& version,
                           const ResultCallbacks& callbacks);
  void fetchCategoryEffectFromCache(const std::string& panel,
                                    const std::optional<std::string>& category,
                                    int32_t count,
                                    int32_t cursor,
                                    int32_t sortingPosition,
                                    const std::optional<std::string>& version,
                                    const ResultCallbacks& callbacks);
  // As uniformFetchPanelInfo for one category page; a null category is "hot" throughout (the
  // check, the fetches and the log lines).
  void uniformFetchCategoryEffect(const std::string& panel,
                                  const std::optional<std::string>& category,
                                  int32_t count,
                                  int32_t cursor,
                                  int32_t sortingPosition,
                                  const std::optional<std::string>& version,
                                  const ResultCallbacks& callbacks);

  // The resource list through success (the ResourceListModel) or failure (the record alone).
  // With download, each resource then reaches downloaded with its ResourceListBean and the
  // folder it was unpacked into, or an empty path when its download or unpacking failed; the
  // path is valid only during the call.
  void fetchResourceList(std::shared_ptr<LookHub::StringMap> extra,
                         bool withDownload,
                         lookkit_success_callback success,
                         void* successCtx1,
                         void* successCtx2,
                         lookkit_resource_failure_callback failure,
                         void* failureCtx1,
                         void* failureCtx2,
                         lookkit_resource_download_callback downloaded,
                         void* downloadedCtx1,
                         void* downloadedCtx2);

  bool isEffectDownloaded(const std::shared_ptr<model::Effect>& effect);
  bool isEffectDownloading(const std::shared_ptr<model::Effect>& effect);
  // Downloaded, and the effect's algorithm models are present and current.
  bool isEffectReady(const std::shared_ptr<model::Effect>& effect);
  void clearCache(const std::optional<std::string>& panel);
  void clearEffects();
  void deleteEffect(const std::shared_ptr<model::Effect>& effect);
  void destroy();
  void removeAllListener();
  std::shared_ptr<model::EffectChannelResponse> getCurrentEffectChannel() const;

 private:
  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<LookHub> lookHub_;
};

}  // namespace lookhub
