// LookHubTable: the effect platform's function table (lookkit_symbols) as the effect-platform
// client uses it. It copies the runs of slots the client calls (the platform object with its
// request records, the collection helper, the effect record, the channel answer, the URL
// record) when it is made, and reads the few single slots (release, builder, enum entries,
// resource finder, algorithm manager, platform helper) from the table directly. Every handle
// a call returns is the caller's to release with Dispose, every text is taken over (copied
// and released) by the text readers. A slot that holds null calls nothing and answers a null
// handle, false, 0 or an empty text.
//
// Tests replace the table with their own (SetSource); the default is lookkit_symbols.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velartc/vela_effect.h"

// A platform reference as it crosses the table (every handle record is one pointer).
struct LkRef {
  void* pinned = nullptr;
  explicit operator bool() const { return pinned != nullptr; }
};

// The callbacks the platform takes with two context words (the client passes its adapter
// with the host function and the host context).
using LkResultCallback = void (*)(void* result, void* function, void* context);
using LkFailureCallback = void (*)(void* result, void* error, void* function, void* context);
using LkProgressCallback = void (*)(double progress, void* context);
// The host services the client installs.
using LkBodyCallback = uint32_t (*)(const void* data, uint32_t size, uint32_t count, void* ctx);
using LkErrorCallback = void (*)(const char* message, void* context);
using LkNetworkFunction = int32_t (*)(void* request,
                                      LkBodyCallback body,
                                      void* body_context,
                                      LkErrorCallback error,
                                      void* error_context);
using LkLogFunction = void (*)(const char* first, const char* second);
using LkPlainFunction = void (*)();

// The effect engine's resource finder and the functions that release its handle and the
// paths it answers (slots 66, 67 and 68).
struct ResourceFinderSymbols {
  velartc::ResourceFinder resource_finder = nullptr;
  velartc::ResourceFinderReleaser resource_finder_releaser = nullptr;
  void (*resource_pointer_releaser)(char* path) = nullptr;
};

class LookHubTable {
 public:
  // Slot numbers the client uses.
  enum Slot : int {
    kDisposeStablePointer = 0,
    kDisposeString = 1,
    kResourceFinder = 66,
    kResourceFinderReleaser = 67,
    kResourcePointerReleaser = 68,
    kAlgorithmManagerInstance = 112,
    kAlgorithmManagerInitialize = 114,
    kFetchModelTypeOrigin = 166,
    kFetchModelTypeZip = 167,
    kEffectFirst = 378,
    kEffectGetEffectId = 401,
    kEffectGetIconUrl = 419,
    kEffectGetId = 421,
    kEffectGetName = 437,
    kEffectGetUnzipPath = 469,
    kChannelFirst = 585,
    kChannelGetAllCategoryEffects = 588,
    kUrlModelFirst = 875,
    kUrlModelGetUrlList = 880,
    kBuilderNew = 1338,
    kBuilderAccessKey = 1371,
    kBuilderAppID = 1374,
    kBuilderAppVersion = 1376,
    kBuilderBuild = 1377,
    kBuilderChannel = 1379,
    kBuilderDeviceId = 1380,
    kBuilderDeviceType = 1381,
    kBuilderEffectDir = 1383,
    kBuilderHosts = 1390,
    kBuilderJsonConverter = 1392,
    kBuilderModelFileEnv = 1394,
    kBuilderModelType = 1395,
    kBuilderPlatform = 1397,
    kBuilderRetryCount = 1400,
    kBuilderSdkVersion = 1401,
    kModelFileEnvTest = 1443,
    kModelFileEnvOnline = 1444,
    kCollectionFirst = 1491,
    kCollectionInstance = 1492,
    kCollectionGetListItem = 1499,
    kCollectionGetListSize = 1500,
    kCollectionGetStringListItem = 1502,
    kHubFirst = 1503,
    kHubNew = 1504,
    kHubFetchEffect = 1513,
    kHubIsEffectReady = 1523,
    kHubSetMonitorReport = 1525,
    kHubSetNetworkClient = 1526,
    kHubSetPlatformLogger = 1527,
    kHubUniformFetchEffectList = 1529,
    kRequestGetHeaders = 1540,
    kRequestGetMethod = 1541,
    kRequestGetUrl = 1542,
    kHeaderGetKey = 1552,
    kHeaderGetValue = 1553,
    kPlatformUtilInstance = 1564,
    kPlatformUtilDefaultJsonConverter = 1565,
    kSlotCount = 1575,
  };
  // Lengths of the copied runs.
  static constexpr int kHubRun = 57;         // from 1503: the platform object and its requests
  static constexpr int kCollectionRun = 12;  // from 1491
  static constexpr int kEffectRun = 107;     // from 378
  static constexpr int kChannelRun = 30;     // from 585
  static constexpr int kUrlModelRun = 19;    // from 875

  using Source = const void* (*)();
  // The table's source; null restores lookkit_symbols.
  static void SetSource(Source source);

  // Asks the source for the table now and copies the runs.
  LookHubTable();

  // Slot 0 (a null handle is ignored) and slot 1.
  void Dispose(LkRef ref) const;
  void DisposeText(const char* text) const;
  // Copies a text a slot returned and releases it ("" for null).
  std::string TakeText(const char* text) const;

  // The configuration builder (each setter's returned handle is released here).
  LkRef NewBuilder() const;
  void BuilderText(Slot setter, LkRef builder, const char* value) const;
  void BuilderInt(Slot setter, LkRef builder, int32_t value) const;
  void BuilderRef(Slot setter, LkRef builder, LkRef value) const;
  LkRef Build(LkRef builder) const;
  // An enum entry or a singleton (slots without arguments).
  LkRef Entry(Slot slot) const;
  LkRef DefaultJsonConverter(LkRef platform_util) const;

  // The platform object.
  LkRef NewHub(LkRef config) const;
  void HubSetFunction(Slot setter, LkRef hub, void* function) const;
  void UniformFetchEffectList(LkRef hub,
                              const char* panel,
                              bool flag,
                              LkResultCallback success,
                              void* success_function,
                              void* success_context,
                              LkFailureCallback failure,
                              void* failure_function,
                              void* failure_context) const;
  void FetchEffect(LkRef hub,
                   LkRef effect,
                   LkResultCallback success,
                   void* success_function,
                   void* success_context,
                   LkProgressCallback progress,
                   void* progress_context,
                   LkFailureCallback failure,
                   void* failure_function,
                   void* failure_context) const;
  bool IsEffectReady(LkRef hub, LkRef effect) const;
  void InitializeAlgorithm(LkRef manager,
                           LkRef config,
                           void* first,
                           const char* folder,
                           void* second) const;

  // Records.
  std::string EffectText(Slot getter, LkRef effect) const;
  std::vector<std::string> EffectIconUrls(LkRef effect) const;
  // New references to the answer's effects, in order.
  std::vector<LkRef> ChannelEffects(LkRef response) const;
  // A network request (the platform keeps it; it is not released here).
  std::string RequestUrl(void* request) const;
  int32_t RequestMethod(void* request) const;
  std::vector<std::pair<std::string, std::string>> RequestHeaders(void* request) const;

  ResourceFinderSymbols ResourceFinder() const;

 private:
  const void* Single(int slot) const;
  const void* Run(const void* const* run, int first, int slot) const;
  template <typename Function>
  Function As(const void* address) const {
    return reinterpret_cast<Function>(const_cast<void*>(address));
  }
  // The collection helper's instance (the caller releases it).
  LkRef CollectionUtil() const;
  // The items of a list handle through the collection helper (the list is released).
  std::vector<LkRef> ListItems(LkRef list) const;
  std::vector<std::string> TextItems(LkRef list) const;

  const void* const* table_ = nullptr;
  const void* hub_[kHubRun] = {};
  const void* collection_[kCollectionRun] = {};
  const void* effect_[kEffectRun] = {};
  const void* channel_[kChannelRun] = {};
  const void* url_model_[kUrlModelRun] = {};
};
