// EffectConfig: the configuration of one effect platform instance, made from a Builder: the
// identity sent with every request, the folders, the retry count and request strategy, and
// the services the tasks use. Plain fields are written before tasks run; the five holders
// (network client, monitor, unzipper, effect fetcher, cache) may be refilled by any thread
// while task threads read them. The builder is used by one thread. Both are objects a host
// can hold through the function table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/callback_manager.h"
#include "lookkit/exec/network_client.h"
#include "lookkit/exec/task_manager.h"
#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/fetch_model_type.h"
#include "lookkit/runtime/json_converter.h"
#include "lookkit/runtime/object.h"

namespace lookhub {
namespace cache {
// Forward declarations are enough here because a shared_ptr to an incomplete type can be stored,
// copied and released. Code that calls into one of these services must include its full
// definition.
class ICache;
}
namespace monitor {
class IMonitorReport;
}
namespace listener {
class IModelDownloadEventListener;
}
namespace bridge {
class EffectFetcher;
class IFileUnzipper;
}  // namespace bridge

// The constructor copies the builder's values, fills in defaults and wraps the replaceable
// services in holders. It creates a holder even for a service that was not given, so the holder is
// there while the pointer inside it may be null; callers have to check the inner pointer.
class EffectConfig : public core::Object {
 public:
  using Text = std::optional<std::string>;
  using ExecutorService = tessel::foundation::concurrent::executor::ExecutorService;
  // A slot whose content can be exchanged while others keep a reference to the slot itself.
  template <typename T>
  using Holder = tessel::foundation::concurrent::SharedReference<std::shared_ptr<T>>;
  // Copies of a HolderRef share one slot, so a service set through one copy is seen by a later
  // get() through another.
  template <typename T>
  using HolderRef = std::shared_ptr<Holder<T>>;
  using StringMap = std::map<std::string, std::string>;

  // The numbers are not the positions in modelFileEnvValues: TEST is 0 here but stands at index 1
  // there.
  enum class ModelFileEnv : int32_t { TEST = 0, ONLINE = 1 };
  // Sorted by name: ONLINE first.
  static std::array<ModelFileEnv, 2> modelFileEnvValues() {
    // Search this array by value; indexing it with an enumerator's number gives the other
    // environment.
    return {ModelFileEnv::ONLINE, ModelFileEnv::TEST};
  }

  // A path without a host. The constructor copies it into apiAddress_, and the builder offers no
  // way to change it; the host is kept separately in host_.
  static constexpr const char* API_ADDRESS = "/effect/api";
  // The constants below are the literal key texts, and several differ from their constant's name:
  // KEY_APP_ID is "aid", KEY_PROVIDER_NAME is "library" and KEY_GPU_INFO is "gpu". Use the
  // constant instead of deriving the text from its name.
  static constexpr const char* KEY_ACCESS_KEY = "access_key";
  static constexpr const char* KEY_APP_VERSION = "app_version";
  static constexpr const char* KEY_SDK_VERSION = "sdk_version";
  static constexpr const char* KEY_CHANNEL = "channel";
  static constexpr const char* KEY_DEVICE_PLATFORM = "device_platform";
  static constexpr const char* KEY_STATUS = "status";
  static constexpr const char* KEY_DEVICE_TYPE = "device_type";
  static constexpr const char* KEY_DEVICE_ID = "device_id";
  static constexpr const char* KEY_REGION = "region";
  static constexpr const char* KEY_VERSION = "version";
  static constexpr const char* KEY_PANEL = "panel";
  static constexpr const char* KEY_EFFECT_IDS = "effect_ids";
  static constexpr const char* KEY_RESOURCE_IDS = "resource_ids";
  static constexpr const char* KEY_TYPE = "type";
  static constexpr const char* KEY_APP_ID = "aid";
  static constexpr const char* KEY_APP_LANGUAGE = "app_language";
  static constexpr const char* KEY_PROVIDER_NAME = "library";
  // Distinct from KEY_SEARCH_KEYWORD, whose text is "keyword"; the two are not interchangeable.
  static constexpr const char* KEY_SEARCH_WORD = "word";
  // Unlike the other keys, this one contains capitals, so a comparison that respects case needs
  // this exact spelling.
  static constexpr const char* KEY_SEC_ID = "SecId";
  static constexpr const char* KEY_WITH_CATEGORY_EFFECTS = "has_category_effects";
  static constexpr const char* KEY_CATEGORY = "category";
  static constexpr const char* KEY_COUNT = "count";
  static constexpr const char* KEY_CURSOR = "cursor";
  static constexpr const char* KEY_SORTING_POSITION = "sorting_position";
  static constexpr const char* KEY_SEARCH_KEYWORD = "keyword";
  static constexpr const char* KEY_LX = "lx";
  static constexpr const char* KEY_LY = "ly";
  static constexpr const char* KEY_CY_CODE = "cy_code";
  static constexpr const char* KEY_GPU_INFO = "gpu";
  static constexpr const char* KEY_DEVICE_INFO = "device_info";
  static constexpr const char* KEY_TEST_STATUS = "test_status";
  static constexpr const char* KEY_PLATFORM_SDK_VERSION = "platform_sdk_version";
  static constexpr const char* KEY_PLATFORM_AB_PARAM = "platform_ab_params";
  static constexpr const char* KEY_FILTER_TYPE = "filter_type";
  // The two strategy values share no bit, and the builder's default of 0 equals neither.
  static constexpr int32_t STRATEGY_OPTIMIZE_CHECK_UPDATE = 1;
  static constexpr int32_t STRATEGY_OPTIMIZE_JSON = 2;

  // Collects raw values without checking them; defaults and normalisation are applied in the
  // EffectConfig constructor. build() leaves the builder unchanged and can be called again, but
  // configurations built from one builder share the service objects and the draft list given to
  // it, since only the pointers are copied. Without an executor, each configuration gets an
  // AsyncExecutor of its own.
  class Builder : public core::Object {
   public:
    Builder() = default;

    // The chained setters overwrite what was set before, and passing an empty optional to a Text
    // setter returns the field to "not set". iop is the exception: it merges into its map.
    Builder& accessKey(Text v) { return set(accessKey_, std::move(v)); }
    Builder& sdkVersion(Text v) { return set(sdkVersion_, std::move(v)); }
    Builder& appVersion(Text v) { return set(appVersion_, std::move(v)); }
    Builder& deviceId(Text v) { return set(deviceId_, std::move(v)); }
    Builder& region(Text v) { return set(region_, std::move(v)); }
    Builder& appID(Text v) { return set(appID_, std::move(v)); }
    // May stay null: a BaseNetworkTask made from such a configuration treats each attempt as a
    // null response and ends in a failure.
    Builder& effectNetWorker(std::shared_ptr<bridge::network::INetworkClient> v) {
      return set(effectNetWorker_, std::move(v));
    }
    // When left null, the constructor supplies a default IJsonConverter. BaseNetworkTask throws on
    // a null converter once it has a body to parse, so the default matters even to tasks that
    // parse without it.
    Builder& jsonConverter(std::shared_ptr<bridge::jsonconverter::IJsonConverter> v) {
      return set(jsonConverter_, std::move(v));
    }
    Builder& cache(std::shared_ptr<cache::ICache> v) { return set(cache_, std::move(v)); }
    // Writes the same field as cache() but returns nothing, so it cannot stand in a chain.
    void set_cache(std::shared_ptr<cache::ICache> v) { cache_ = std::move(v); }
    // The configuration reduces this to two values: ENV_TEST and ENV_LOCAL_TEST both become
    // ENV_TEST, and other texts become ENV_ONLINE. The builder's own getter still gives the text
    // as it was set.
    Builder& channel(Text v) { return set(channel_, std::move(v)); }
    Builder& platform(Text v) { return set(platform_, std::move(v)); }
    Builder& deviceType(Text v) { return set(deviceType_, std::move(v)); }
    // An absent folder becomes an empty string in the configuration, which also changes the
    // default algorithm folder.
    Builder& effectDir(Text v) { return set(effectDir_, std::move(v)); }
    // When absent, the folder is derived from effectDir: "/data/effects" gives
    // "/data/effects/algorithm", and an empty effectDir gives the relative "algorithm". A present
    // but empty text counts as set and stays empty.
    Builder& algorithmDir(Text v) { return set(algorithmDir_, std::move(v)); }
    Builder& retryCount(int32_t v) { return set(retryCount_, v); }
    Builder& appLanguage(Text v) { return set(appLanguage_, std::move(v)); }
    // The configuration's first TaskManager is built on this executor, so one given here is shared
    // by the configurations built from this builder.
    Builder& executor(std::shared_ptr<ExecutorService> v) { return set(mExecutor_, std::move(v)); }
    Builder& effectFetcher(std::shared_ptr<bridge::EffectFetcher> v) {
      return set(effectFetcher_, std::move(v));
    }
    Builder& monitorReport(std::shared_ptr<monitor::IMonitorReport> v) {
      return set(monitorReport_, std::move(v));
    }
    Builder& testStatus(Text v) { return set(testStatus_, std::move(v)); }
    Builder& gpuInfo(Text v) { return set(gpuVersion_, std::move(v)); }
    Builder& requestStrategy(int32_t v) { return set(requestStrategy_, v); }
    Builder& hosts(Text v) { return set(hosts_, std::move(v)); }
    // The vector is shared, not copied: a change made to it through the caller's pointer shows in
    // configurations already built.
    Builder& draftList(std::shared_ptr<std::vector<std::string>> v) {
      return set(draftList_, std::move(v));
    }
    Builder& appContext(core::ObjectRef v) { return set(appContext_, std::move(v)); }
    Builder& modelType(model::algorithm::FetchModelType::Entry v) { return set(modelType_, v); }
    Builder& exclusionPattern(Text v) { return set(exclusionPattern_, std::move(v)); }
    Builder& modelFileEnv(std::optional<ModelFileEnv> v) { return set(modelFileEnv_, v); }
    Builder& modelDownloadEventListener(std::shared_ptr<listener::IModelDownloadEventListener> v) {
      return set(modelDownloadEventListener_, std::move(v));
    }
    // Takes a plain number, so this setter cannot make the field absent again; 0 counts as a value
    // that was set.
    Builder& filterType(int32_t v) { return set(filterType_, std::optional<int32_t>(v)); }
    // Puts each present, non-empty text under "lx", "ly" and "cy_code".
    Builder& iop(const Text& lx, const Text& ly, const Text& cyCode);
    // A new configuration; its effect fetcher holder holds the builder's fetcher or, without
    // one, the platform's own (platform_effect_fetcher.h).
    std::shared_ptr<EffectConfig> build() const;

    // These getters show the values before defaults: get_appID can be absent here while the built
    // configuration's get_appId gives "0". The references follow later setter calls and are valid
    // only while the builder lives.
    const Text& get_accessKey() const { return accessKey_; }
    const Text& get_algorithmDir() const { return algorithmDir_; }
    const Text& get_appID() const { return appID_; }
    const Text& get_appLanguage() const { return appLanguage_; }
    const Text& get_appVersion() const { return appVersion_; }
    const Text& get_channel() const { return channel_; }
    const Text& get_deviceId() const { return deviceId_; }
    const Text& get_deviceType() const { return deviceType_; }
    const std::shared_ptr<std::vector<std::string>>& get_draftList() const { return draftList_; }
    const Text& get_effectDir() const { return effectDir_; }
    const Text& get_exclusionPattern() const { return exclusionPattern_; }
    const std::optional<int32_t>& get_filterType() const { return filterType_; }
    const Text& get_gpuVersion() const { return gpuVersion_; }
    const Text& get_hosts() const { return hosts_; }
    const std::optional<ModelFileEnv>& get_modelFileEnv() const { return modelFileEnv_; }
    model::algorithm::FetchModelType::Entry get_modelType() const { return modelType_; }
    const Text& get_platform() const { return platform_; }
    const Text& get_region() const { return region_; }
    int32_t get_requestStrategy() const { return requestStrategy_; }
    const Text& get_sdkVersion() const { return sdkVersion_; }
    const Text& get_testStatus() const { return testStatus_; }
    const std::shared_ptr<ExecutorService>& get_mExecutor() const { return mExecutor_; }
    const core::ObjectRef& get_appContext() const { return appContext_; }
    const std::shared_ptr<cache::ICache>& get_cache() const { return cache_; }
    const std::shared_ptr<bridge::EffectFetcher>& get_effectFetcher() const {
      return effectFetcher_;
    }
    const std::shared_ptr<bridge::network::INetworkClient>& get_effectNetWorker() const {
      return effectNetWorker_;
    }
    const std::shared_ptr<bridge::jsonconverter::IJsonConverter>& get_jsonConverter() const {
      return jsonConverter_;
    }
    const std::shared_ptr<monitor::IMonitorReport>& get_monitorReport() const {
      return monitorReport_;
    }
    const StringMap& get_iopInfo() const { return iopInfo_; }
    int32_t get_retryCount() const { return retryCount_; }
    const std::shared_ptr<listener::IModelDownloadEventListener>& get_modelDownloadEventListener()
        const {
      return modelDownloadEventListener_;
    }

   private:
    // The constructor of EffectConfig reads the private fields directly.
    friend class EffectConfig;
    // Shared body of the chained setters. F and V are deduced separately so that a value can be
    // assigned to a field of another type, and forwarding lets a moved argument be moved into the
    // field instead of copied.
    template <typename F, typename V>
    Builder& set(F& field, V&& value) {
      field = std::forward<V>(value);
      return *this;
    }

    // Optional so that the constructor can tell "not set", which gets a default where there is
    // one, from "set to an empty text", which is kept.
    Text accessKey_, sdkVersion_, appVersion_, deviceId_, region_, appID_, channel_, platform_,
        deviceType_, effectDir_, algorithmDir_, appLanguage_, testStatus_, gpuVersion_, hosts_,
        exclusionPattern_;
    std::shared_ptr<bridge::network::INetworkClient> effectNetWorker_;
    std::shared_ptr<bridge::jsonconverter::IJsonConverter> jsonConverter_;
    std::shared_ptr<cache::ICache> cache_;
    // Not range-checked. BaseNetworkTask reads its count as total attempts, not repeats after the
    // first: a task returning 3 sends at most three times, and one returning 0 or less reports a
    // failure without sending.
    int32_t retryCount_ = 3;
    int32_t requestStrategy_ = 0;
    std::shared_ptr<ExecutorService> mExecutor_;
    // While this is null, build() makes a separate platform fetcher for each configuration.
    std::shared_ptr<bridge::EffectFetcher> effectFetcher_;
    std::shared_ptr<monitor::IMonitorReport> monitorReport_;
    std::shared_ptr<std::vector<std::string>> draftList_;
    core::ObjectRef appContext_;
    model::algorithm::FetchModelType::Entry modelType_ = model::algorithm::FetchModelType::ORIGIN;
    std::optional<ModelFileEnv> modelFileEnv_;
    std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener_;
    std::optional<int32_t> filterType_;
    // iop skips absent and empty texts instead of erasing, so a value from an earlier call
    // survives a later call that passes an empty text in its place.
    StringMap iopInfo_;
  };

  // Leaves the effect fetcher holder with the builder's fetcher only: Builder::build also
  // puts the platform's own fetcher into it, which needs the configuration's owner.
  explicit EffectConfig(const Builder& builder);

  // Present in each configuration despite the optional type, because the constructor sets it and
  // no setter touches it.
  const Text& get_apiAddress() const { return apiAddress_; }
  const Text& get_accessKey() const { return accessKey_; }
  const Text& get_sdkVersion() const { return sdkVersion_; }
  const Text& get_appVersion() const { return appVersion_; }
  const Text& get_deviceId() const { return deviceId_; }
  const std::string& get_channel() const { return channel_; }
  const std::string& get_platform() const { return platform_; }
  const Text& get_deviceType() const { return deviceType_; }
  const std::string& get_effectDir() const { return effectDir_; }
  const Text& get_region() const { return region_; }
  const std::string& get_appId() const { return appId_; }
  const Text& get_appLanguage() const { return appLanguage_; }
  const StringMap& get_iopInfo() const { return iopInfo_; }
  int32_t get_retryCount() const { return retryCount_; }
  int32_t get_requestStrategy() const { return requestStrategy_; }
  const std::shared_ptr<bridge::jsonconverter::IJsonConverter>& get_jsonConverter() const {
    return jsonConverter_;
  }
  // Gives the holder, not the client. BaseNetworkTask takes the client out when the task is
  // constructed, so a client exchanged later reaches new tasks but not one already made.
  const HolderRef<bridge::network::INetworkClient>& get_effectNetWorker() const {
    return effectNetWorker_;
  }
  const HolderRef<monitor::IMonitorReport>& get_monitorReport() const { return monitorReport_; }
  // The holder starts with a null unzipper, and the builder has no setter for one; it has to be
  // put in after the configuration is built.
  const HolderRef<bridge::IFileUnzipper>& get_fileUnZipper() const { return fileUnZipper_; }
  const std::shared_ptr<ExecutorService>& get_executor() const { return executor_; }
  const HolderRef<bridge::EffectFetcher>& get_effectFetcher() const { return effectFetcher_; }
  const HolderRef<cache::ICache>& get_cache() const { return cache_; }
  const Text& get_gpuVersion() const { return gpuVersion_; }
  const Text& get_testStatus() const { return testStatus_; }
  const std::shared_ptr<task::TaskManager>& get_taskManager() const { return taskManager_; }
  const Text& get_host() const { return host_; }
  const std::shared_ptr<std::vector<std::string>>& get_draftList() const { return draftList_; }
  const core::ObjectRef& get_appContext() const { return appContext_; }
  model::algorithm::FetchModelType::Entry get_modelType() const { return modelType_; }
  const Text& get_exclusionPattern() const { return exclusionPattern_; }
  const std::optional<ModelFileEnv>& get_modelFileEnv() const { return modelFileEnv_; }
  const std::shared_ptr<listener::IModelDownloadEventListener>& get_modelDownloadEventListener()
      const {
    return modelDownloadEventListener_;
  }
  const std::string& get_algorithmDir() const { return algorithmDir_; }
  const std::optional<int32_t>& get_filterType() const { return filterType_; }
  // The registry the configuration's operations park listeners in.
  const std::shared_ptr<listener::CallbackManager>& callbackManager() const {
    return callbackManager_;
  }

  // Exchanges the holder itself: code that kept the old HolderRef goes on seeing the old slot.
  // This pointer write is not synchronised, so do it before tasks run; to change the service
  // later, set the content of the existing holder.
  void set_cache(HolderRef<cache::ICache> holder) { cache_ = std::move(holder); }
  void set_fileUnZipper(HolderRef<bridge::IFileUnzipper> holder) {
    fileUnZipper_ = std::move(holder);
  }
  void set_monitorReport(HolderRef<monitor::IMonitorReport> holder) {
    monitorReport_ = std::move(holder);
  }
  // The constructor leaves the listener null, so it stays null until this is called, even when the
  // builder was given one.
  void set_modelDownloadEventListener(std::shared_ptr<listener::IModelDownloadEventListener> l) {
    modelDownloadEventListener_ = std::move(l);
  }
  // Leaves executor_ alone, so get_executor may afterwards return a different executor from the
  // one the new manager uses.
  void set_taskManager(std::shared_ptr<task::TaskManager> manager) {
    taskManager_ = std::move(manager);
  }
  // Writes into the existing holder, so those sharing it see the new fetcher at their next get().
  // The configuration owns the fetcher; a fetcher that owned the configuration in turn would form
  // a cycle and neither would be freed.
  void setEffectFetcher(std::shared_ptr<bridge::EffectFetcher> fetcher) {
    effectFetcher_->set(std::move(fetcher));
  }
  // Installs the logger process-wide, for every configuration.
  static void setCustomLogger(std::shared_ptr<tessel::foundation::logger::ILogger> logger);

 private:
  // Members are initialised in the order declared here, whatever the order of the constructor's
  // list, and two of them are built from earlier ones. Check those dependencies before moving a
  // field.
  Text apiAddress_, accessKey_, sdkVersion_, appVersion_, deviceId_;
  std::string channel_, platform_;
  Text deviceType_;
  // Has to stay before algorithmDir_, whose default is computed from this member.
  std::string effectDir_;
  Text region_;
  std::string appId_;
  Text appLanguage_;
  StringMap iopInfo_;
  int32_t retryCount_, requestStrategy_;
  std::shared_ptr<bridge::jsonconverter::IJsonConverter> jsonConverter_;
  HolderRef<bridge::network::INetworkClient> effectNetWorker_;
  HolderRef<monitor::IMonitorReport> monitorReport_;
  HolderRef<bridge::IFileUnzipper> fileUnZipper_;
  // Has to stay before taskManager_: the constructor hands this member to the TaskManager builder,
  // and an executor declared later would not be initialised yet.
  std::shared_ptr<ExecutorService> executor_;
  HolderRef<bridge::EffectFetcher> effectFetcher_;
  HolderRef<cache::ICache> cache_;
  Text gpuVersion_, testStatus_;
  std::shared_ptr<task::TaskManager> taskManager_;
  Text host_;
  std::shared_ptr<std::vector<std::string>> draftList_;
  core::ObjectRef appContext_;
  model::algorithm::FetchModelType::Entry modelType_;
  Text exclusionPattern_;
  std::optional<ModelFileEnv> modelFileEnv_;
  std::shared_ptr<listener::IModelDownloadEventListener> modelDownloadEventListener_;
  std::string algorithmDir_;
  // Created for each configuration and never replaced, so task ids need to differ only within one
  // configuration; a second listener under the same id displaces the first.
  std::shared_ptr<listener::CallbackManager> callbackManager_;
  std::optional<int32_t> filterType_;
};

}  // namespace lookhub
