// The configuration slots: a builder's defaults, its chained setters, build, and the
// configuration read back. Every call goes through the table; the program links the table
// statically so that values the table has no reader for (which enum entry, a text map's
// entries, which listener) can be checked on the objects behind the handles.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/runtime.h"
#include "lookkit/capi/tests/table_fixture.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/file_unzipper.h"
#include "lookkit/exec/task_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/runtime/pinned_reference.h"
#include "lookkit/storage/cache.h"
#include "lookkit/task/effect_fetcher.h"
#include "lookkit/task/effect_fetcher_impl.h"
#include "lookkit/task/model_download_event_listener.h"

namespace lookkit_capi_test {
namespace {

using BuilderRef = lookkit_kref_lookhub_EffectConfig_Builder;
using ConfigRef = lookkit_kref_lookhub_EffectConfig;
using TextMap = std::map<std::string, std::string>;

// Returned by reference, so that a call goes through the table itself and not through a copy of
// its slot group.
const auto& B() {
  return T().lookhub_EffectConfig_Builder;
}
const auto& C() {
  return T().lookhub_EffectConfig;
}

// A chained setter's result: checks it is the same builder and releases it.
void Chained(BuilderRef self, BuilderRef result) {
  // Compares the objects behind the handles, not the handles themselves. The result is a reference
  // of its own and is released here; self stays with the caller.
  EXPECT_EQ(lookhub::core::unpin(result.pinned), lookhub::core::unpin(self.pinned));
  Release(result.pinned);
}

// The ordinal of an enum entry handle, released; -1 for null.
int Ordinal(void* pinned) {
  // Unpinned before the release, because the handle may not be used after it while the entry is
  // still read below. Callers hand a getter's result straight in and must not release it again.
  auto entry = lookhub::core::unpinAs<lookhub::capi::EnumEntry>(pinned);
  Release(pinned);
  return entry ? entry->ordinal() : -1;
}

// The entries of a text map handle, released.
TextMap Entries(void* pinned) {
  auto map = lookhub::core::unpinAs<lookhub::core::StringMapObject>(pinned);
  Release(pinned);
  // A handle that is no text map fails here but still yields an empty map, so the caller can go on
  // comparing. Where the caller expects an empty map, this check alone tells a missing map from an
  // empty one.
  EXPECT_TRUE(map);
  return map ? map->entries() : TextMap{};
}

// Ignores every event: the test that uses it only compares its identity with what the slots hand
// back.
class Listener : public lookhub::listener::IModelDownloadEventListener {
 public:
  void onModelNotFound(const std::shared_ptr<lookhub::model::Effect>&,
                       const std::exception_ptr&) override {}
  void onModelDownloadError(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                            const std::exception_ptr&) override {}
  void onFetchModelList(bool, const Text&, int64_t, const Text&) override {}
  void onModelDownloadSuccess(const std::shared_ptr<lookhub::model::Effect>&,
                              const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                              int64_t) override {}
  void onModelDownloadStart(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&) override {
  }
};

// A cache that holds nothing: only its identity is checked.
class EmptyCache : public lookhub::cache::ICache {
 public:
  bool has(const std::string&) override { return false; }
  void removePattern(const std::optional<std::string>&) override {}
  bool remove(const std::string&) override { return false; }
  void clear() override {}
  int64_t save(const std::string&, const std::string&) override { return 0; }
  std::shared_ptr<tessel::foundation::io::file::FileInputStream> queryToStream(
      const std::string&) override {
    return nullptr;
  }
  std::optional<std::string> queryToValue(const std::string&) override { return std::nullopt; }
  int64_t save(const std::string&, tessel::foundation::io::file::FileInputStream&) override {
    return 0;
  }
};

// The object behind a handle, then the handle released.
lookhub::core::ObjectRef Object(void* pinned) {
  // Consumes the handle: a getter's result can be passed straight in, and a handle that is needed
  // later must go through unpin instead.
  auto object = lookhub::core::unpin(pinned);
  Release(pinned);
  return object;
}

// What a shared-holder handle holds, the handle released.
template <typename T>
std::shared_ptr<T> HeldValue(void* pinned) {
  using Holder = lookhub::EffectConfig::Holder<T>;
  // Two steps: the handle leads to the holder, and the holder to the service. A missing holder
  // fails the test, while an empty holder returns null without a failure, which is how callers
  // check that a service is absent.
  auto holder = lookhub::capi::heldArgument<Holder>(Object(pinned));
  EXPECT_TRUE(holder);
  return holder ? holder->get() : nullptr;
}

// Hands |from|'s holder to |to| through the setter: |to| then has that very holder; a
// handle of another kind stores nothing.
template <typename T, typename Get, typename Set>
void ExchangeHolder(Get get, Set set, ConfigRef from, ConfigRef to, lookkit_kref_Any other) {
  using Holder = lookhub::EffectConfig::Holder<T>;
  lookkit_kref_tessel_foundation_concurrent_SharedReference holder = get(from);
  // The holder object is remembered, not the service in it, so the checks below ask for the same
  // shared holder in both configurations. This also works for a holder that is empty, as the
  // monitor's is.
  auto expected = lookhub::capi::heldArgument<Holder>(lookhub::core::unpin(holder.pinned));
  // A failed ASSERT leaves only this helper; the calling test goes on with its next exchange.
  ASSERT_TRUE(expected);
  set(to, holder);
  EXPECT_EQ(lookhub::capi::heldArgument<Holder>(Object(get(to).pinned)), expected);
  set(to, {other.pinned});
  // Compared with the holder set just before, so a setter that cleared its field on a wrong handle
  // would fail here as surely as one that stored it.
  EXPECT_EQ(lookhub::capi::heldArgument<Holder>(Object(get(to).pinned)), expected);
  Release(holder.pinned);
}

// Reads the shared defaults from the builder and again from the configuration built from it, then
// further values on the configuration alone. No setter is called in between, so whatever is read
// comes from the builder or from build.
TEST(ConfigSlots, DefaultsOfTheBuilderAndOfItsConfiguration) {
  BuilderRef builder = B().Builder();
  ASSERT_TRUE(T().helpers.IsInstance(builder.pinned, B()._type()));
  EXPECT_EQ(B().get_retryCount(builder), 3);
  EXPECT_EQ(B().get_requestStrategy(builder), 0);
  EXPECT_EQ(Ordinal(B().get_modelType(builder).pinned), 0);  // ORIGIN
  EXPECT_EQ(Entries(B().get_iopInfo(builder).pinned), TextMap{});
  // Take shows a null string as "<null>", which keeps a key that was never set apart from one set
  // to an empty text.
  EXPECT_EQ(Take(B().get_accessKey(builder)), "<null>");

  ConfigRef config = B().build(builder);
  ASSERT_TRUE(T().helpers.IsInstance(config.pinned, C()._type()));
  EXPECT_EQ(C().get_retryCount(config), 3);
  EXPECT_EQ(C().get_requestStrategy(config), 0);
  lookkit_kref_lookhub_model_algorithm_FetchModelType type = C().get_modelType(config);
  EXPECT_TRUE(
      T().helpers.IsInstance(type.pinned, T().lookhub_model_algorithm_FetchModelType._type()));
  // Ordinal releases the handle, so the IsInstance check has to come before it.
  EXPECT_EQ(Ordinal(type.pinned), 0);
  EXPECT_EQ(Entries(C().get_iopInfo(config).pinned), TextMap{});
  EXPECT_EQ(Take(C().get_accessKey(config)), "<null>");
  EXPECT_EQ(Take(C().get_apiAddress(config)), "/effect/api");
  EXPECT_EQ(Take(C().get_appId(config)), "0");
  EXPECT_EQ(Take(C().get_platform(config)), "android");
  // These three have no default and come back as null handles, unlike modelType, which starts as
  // an entry. Being null, they need no release.
  EXPECT_EQ(C().get_filterType(config).pinned, nullptr);
  EXPECT_EQ(C().get_modelFileEnv(config).pinned, nullptr);
  EXPECT_EQ(C().get_draftList(config).pinned, nullptr);
  Release(config.pinned);
  Release(builder.pinned);
}

// The channel becomes "test" or "online"; the model folder follows the effect folder unless
// one is given.
TEST(ConfigSlots, ChannelAndFolders) {
  // In these rows "local_test" and "test" become "test", while "online", "beta" and null become
  // "online". An effect folder "/data/effects" without a model folder gives
  // "/data/effects/algorithm"; with neither folder the result is the bare "algorithm", with no
  // leading slash.
  struct Case {
    const char* channel;
    const char* effectDir;
    const char* algorithmDir;
    const char* expectedChannel;
    const char* expectedAlgorithmDir;
  } cases[] = {
      {"local_test", "/data/effects", nullptr, "test", "/data/effects/algorithm"},
      {"test", nullptr, nullptr, "test", "algorithm"},
      {"online", "/data/effects", "/data/models", "online", "/data/models"},
      {"beta", nullptr, "/data/models", "online", "/data/models"},
      {nullptr, nullptr, nullptr, "online", "algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel ? c.channel : "<null>");
    BuilderRef builder = B().Builder();
    Chained(builder, B().channel(builder, c.channel));
    Chained(builder, B().effectDir(builder, c.effectDir));
    Chained(builder, B().algorithmDir(builder, c.algorithmDir));
    // The builder keeps the channel as it was given: "local_test" reads back unchanged here and
    // turns into "test" only in the configuration.
    EXPECT_EQ(Take(B().get_channel(builder)), c.channel ? c.channel : "<null>");
    ConfigRef config = B().build(builder);
    EXPECT_EQ(Take(C().get_channel(config)), c.expectedChannel);
    EXPECT_EQ(Take(C().get_algorithmDir(config)), c.expectedAlgorithmDir);
    // An effect folder that was not given is an empty text in the configuration, not null, which
    // Take would show as "<null>".
    EXPECT_EQ(Take(C().get_effectDir(config)), c.effectDir ? c.effectDir : "");
    Release(config.pinned);
    Release(builder.pinned);
  }
}

// Calls to iop add to the map and do not replace it. The first stores only lx, as "" and null are
// skipped; the second adds ly and cy_code, and its null first argument leaves lx at "12.5".
TEST(ConfigSlots, IopAddsPresentNonEmptyTexts) {
  BuilderRef builder = B().Builder();
  Chained(builder, B().iop(builder, "12.5", "", nullptr));
  EXPECT_EQ(Entries(B().get_iopInfo(builder).pinned), (TextMap{{"lx", "12.5"}}));
  Chained(builder, B().iop(builder, nullptr, "40.1", "CN"));
  TextMap all{{"lx", "12.5"}, {"ly", "40.1"}, {"cy_code", "CN"}};
  EXPECT_EQ(Entries(B().get_iopInfo(builder).pinned), all);
  ConfigRef config = B().build(builder);
  EXPECT_EQ(Entries(C().get_iopInfo(config).pinned), all);
  Release(config.pinned);
  Release(builder.pinned);
}

// The values differ from the defaults, so a setter that stored nothing would show: retryCount 0
// against 3, requestStrategy 2 against 0, and ZIP with ordinal 1 against ORIGIN with 0.
TEST(ConfigSlots, SettersAndEnumsReachTheConfiguration) {
  BuilderRef builder = B().Builder();
  Chained(builder, B().accessKey(builder, "key"));
  Chained(builder, B().appID(builder, "1180"));
  Chained(builder, B().retryCount(builder, 0));
  Chained(builder, B().requestStrategy(builder, 2));
  Chained(builder, B().filterType(builder, 4));
  Chained(builder, B().hosts(builder, "http://127.0.0.1:1"));
  Chained(builder, B().gpuInfo(builder, "gpu"));
  lookkit_kref_lookhub_model_algorithm_FetchModelType zip =
      T().lookhub_model_algorithm_FetchModelType.ZIP();
  Chained(builder, B().modelType(builder, zip));
  using EnvSlot = lookkit_kref_lookhub_EffectConfig_ModelFileEnv (*)();
  // Reached by slot number, not by a member name: the number has to match the table's layout, and
  // only the EnvSlot type given here states the function's signature.
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv test = SlotAs<EnvSlot>(1443)();
  Chained(builder, B().modelFileEnv(builder, test));
  // 0 is a real entry here; an environment that is not set would be a null handle, for which
  // Ordinal gives -1.
  EXPECT_EQ(Ordinal(B().get_modelFileEnv(builder).pinned), 0);
  const auto& lists = T().lookhub_NativeCollectionUtil;
  lookkit_kref_lookhub_NativeCollectionUtil util = lists._instance();
  lookkit_kref_collections_List drafts = lists.constructArrayList(util);
  lists.addToArrayList(util, "draft-1", drafts);
  Chained(builder, B().draftList(builder, drafts));

  ConfigRef config = C().EffectConfig(builder);  // the constructor slot, beside build
  EXPECT_EQ(Take(C().get_accessKey(config)), "key");
  EXPECT_EQ(Take(C().get_appId(config)), "1180");
  EXPECT_EQ(C().get_retryCount(config), 0);
  EXPECT_EQ(C().get_requestStrategy(config), 2);
  // The filter type crosses as a boxed integer, which lets a null handle mean that none was set.
  // unbox only reads the box, so the handle is still released afterwards.
  lookkit_kref_Int filter = C().get_filterType(config);
  EXPECT_NE(filter.pinned, nullptr);
  EXPECT_EQ(lookhub::capi::unbox<int32_t>(filter.pinned), 4);
  Release(filter.pinned);
  EXPECT_EQ(Take(C().get_host(config)), "http://127.0.0.1:1");
  EXPECT_EQ(Take(C().get_gpuVersion(config)), "gpu");
  EXPECT_EQ(Ordinal(C().get_modelType(config).pinned), 1);     // ZIP
  EXPECT_EQ(Ordinal(C().get_modelFileEnv(config).pinned), 0);  // TEST
  // Both list reads below only borrow this handle, so it is released by hand after them.
  lookkit_kref_collections_List carried = C().get_draftList(config);
  EXPECT_EQ(lists.getListSize(util, carried), 1);
  EXPECT_EQ(Take(lists.getStringListItem(util, 0, carried)), "draft-1");
  Release(carried.pinned);
  // A null entry clears the environment.
  Chained(builder, B().modelFileEnv(builder, {nullptr}));
  // Null counts as a valid argument: Chained has just checked that the builder came back, whereas
  // an entry of a wrong enum brings back no builder.
  EXPECT_EQ(B().get_modelFileEnv(builder).pinned, nullptr);
  for (void* p :
       {config.pinned, zip.pinned, test.pinned, drafts.pinned, util.pinned, builder.pinned})
    Release(p);
}

// An enum argument takes only entries of its own enum: an entry of another enum, or any other
// object, is refused like a handle of another class (no builder comes back) and the builder
// keeps what it held, instead of taking the entry's ordinal as one of its own enum. An enum's
// own function (fromValue, slot 165) takes only an entry of that enum as its receiver.
TEST(ConfigSlots, EnumArgumentsRefuseEntriesOfAnotherEnum) {
  BuilderRef builder = B().Builder();
  using EnvSlot = lookkit_kref_lookhub_EffectConfig_ModelFileEnv (*)();
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv test = SlotAs<EnvSlot>(1443)();
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv online =
      T().lookhub_EffectConfig_ModelFileEnv.ONLINE();
  const auto& types = T().lookhub_model_algorithm_FetchModelType;
  lookkit_kref_lookhub_model_algorithm_FetchModelType zip = types.ZIP();
  // The starting values make a wrong acceptance visible: TEST and ORIGIN have ordinal 0, while
  // ONLINE and ZIP have ordinal 1. If a setter took ZIP as an environment by its ordinal alone,
  // the field would go from 0 to 1.
  Chained(builder, B().modelFileEnv(builder, test));  // TEST, ordinal 0; modelType: ORIGIN, 0
  // The lambdas return the bare handle, so that one loop can check slots whose result types
  // differ.
  auto env = [&](void* argument) { return B().modelFileEnv(builder, {argument}).pinned; };
  auto type = [&](void* argument) { return B().modelType(builder, {argument}).pinned; };
  // Only the receiver is wrong in these calls: for a proper receiver the value 1 finds ZIP, as the
  // end of the test shows.
  auto fromValue = [&](void* receiver) { return types.fromValue({receiver}, 1).pinned; };
  struct Case {
    const char* what;
    void* argument;
    std::function<void*(void* argument)> call;  // the slot's result
  } cases[] = {
      {"ZIP as a model file environment", zip.pinned, env},
      {"a builder as a model file environment", builder.pinned, env},
      {"ONLINE as a model type", online.pinned, type},
      {"a builder as a model type", builder.pinned, type},
      {"ONLINE as the receiver of fromValue", online.pinned, fromValue},
      {"a builder as the receiver of fromValue", builder.pinned, fromValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* result = c.call(c.argument);
    EXPECT_EQ(result, nullptr);
    // Null when the refusal holds; it is released all the same, so that a handle returned against
    // expectation does not leak.
    Release(result);
    // Both fields are read after every row, including the rows aimed at the other setter or at
    // fromValue, so a value stored in the wrong field would show too.
    EXPECT_EQ(Ordinal(B().get_modelFileEnv(builder).pinned), 0);
    EXPECT_EQ(Ordinal(B().get_modelType(builder).pinned), 0);
  }
  // Entries of their own enums still pass.
  Chained(builder, B().modelFileEnv(builder, online));
  Chained(builder, B().modelType(builder, zip));
  EXPECT_EQ(Ordinal(B().get_modelFileEnv(builder).pinned), 1);
  EXPECT_EQ(Ordinal(B().get_modelType(builder).pinned), 1);
  lookkit_kref_lookhub_model_algorithm_FetchModelType found = types.fromValue(zip, 1);
  EXPECT_TRUE(T().helpers.IsInstance(found.pinned, types._type()));
  EXPECT_EQ(Ordinal(found.pinned), 1);  // ZIP
  for (void* p : {test.pinned, online.pinned, zip.pinned, builder.pinned})
    Release(p);
}

// The builder accepts and returns the listener, but the configuration made from it has none. A
// host that wants it there has to call the configuration's own setter after build.
TEST(ConfigSlots, TheListenerIsNotCarriedOver) {
  auto listener = std::make_shared<Listener>();
  // pin makes a handle that this test owns. It is used for both setters and released only at the
  // end.
  lookkit_kref_lookhub_listener_IModelDownloadEventListener handle{lookhub::core::pin(listener)};
  BuilderRef builder = B().Builder();
  Chained(builder, B().modelDownloadEventListener(builder, handle));
  auto held = B().get_modelDownloadEventListener(builder);
  EXPECT_EQ(lookhub::core::unpin(held.pinned), listener);
  Release(held.pinned);
  ConfigRef config = B().build(builder);
  EXPECT_EQ(C().get_modelDownloadEventListener(config).pinned, nullptr);
  // The configuration's own setter stores it.
  C().set_modelDownloadEventListener(config, handle);
  // held is reused: its first handle was released above, so the final loop frees only this second
  // one.
  held = C().get_modelDownloadEventListener(config);
  EXPECT_EQ(lookhub::core::unpin(held.pinned), listener);
  for (void* p : {held.pinned, config.pinned, builder.pinned, handle.pinned})
    Release(p);
}

// A configuration takes its values at the moment it is made, through build and the constructor
// slot alike. The iop map is the telling case: if it were shared with the builder, the later call
// would make ly "3" appear in both configurations.
TEST(ConfigSlots, BuilderChangesAfterBuildReachNeitherConfiguration) {
  BuilderRef builder = B().Builder();
  Chained(builder, B().accessKey(builder, "first"));
  Chained(builder, B().iop(builder, "1", nullptr, nullptr));
  ConfigRef built = B().build(builder);
  ConfigRef constructed = C().EffectConfig(builder);
  Chained(builder, B().accessKey(builder, "second"));
  Chained(builder, B().iop(builder, "2", "3", nullptr));
  Chained(builder, B().retryCount(builder, 9));
  Chained(builder, B().channel(builder, "test"));
  for (ConfigRef config : {built, constructed}) {
    EXPECT_EQ(Take(C().get_accessKey(config)), "first");
    EXPECT_EQ(Entries(C().get_iopInfo(config).pinned), (TextMap{{"lx", "1"}}));
    // 3 and, below, "online" are the defaults that held when the configurations were made, before
    // the builder got 9 and "test".
    EXPECT_EQ(C().get_retryCount(config), 3);
    EXPECT_EQ(Take(C().get_channel(config)), "online");
    Release(config.pinned);
  }
  // Shows that the second round of setters did reach the builder, so the unchanged configurations
  // are not the result of setters that did nothing.
  EXPECT_EQ(Take(B().get_accessKey(builder)), "second");
  Release(builder.pinned);
}

// The services: the builder hands back what it was given, the configuration wraps them in
// shared holders, which its setters exchange; the executor and task manager are its own.
TEST(ConfigSlots, ServicesCrossAsHandlesAndSharedHolders) {
  BuilderRef builder = B().Builder();
  // A service that was not set comes back as a null handle, so the handles in this list need no
  // release.
  for (void* absent : {B().get_cache(builder).pinned, B().get_effectFetcher(builder).pinned,
                       B().get_effectNetWorker(builder).pinned,
                       B().get_jsonConverter(builder).pinned, B().get_mExecutor(builder).pinned,
                       B().get_monitorReport(builder).pinned, B().get_appContext(builder).pinned})
    EXPECT_EQ(absent, nullptr);

  auto cache = std::make_shared<EmptyCache>();
  lookkit_kref_lookhub_cache_ICache cacheRef{lookhub::core::pin(cache)};
  Chained(builder, B().cache(builder, cacheRef));
  EXPECT_EQ(Object(B().get_cache(builder).pinned), cache);
  lookkit_kref_lookhub_NativePlatformUtil util = T().lookhub_NativePlatformUtil._instance();
  lookkit_kref_lookhub_bridge_jsonconverter_IJsonConverter converter =
      T().lookhub_NativePlatformUtil.constructDefaultJsonConverter(util);
  ASSERT_NE(converter.pinned, nullptr);
  Chained(builder, B().jsonConverter(builder, converter));
  EXPECT_EQ(Object(B().get_jsonConverter(builder).pinned), lookhub::core::unpin(converter.pinned));
  // The slots treat the context as an opaque object here; a plain text object is enough, because
  // only its identity is compared.
  lookkit_kref_Any context{lookhub::core::pin(std::make_shared<lookhub::core::StringObject>("c"))};
  Chained(builder, B().appContext(builder, context));
  EXPECT_EQ(Object(B().get_appContext(builder).pinned), lookhub::core::unpin(context.pinned));

  ConfigRef config = B().build(builder);
  // The cache comes back inside a holder and is read with HeldValue, while the converter and the
  // context come back directly and are read with Object.
  EXPECT_EQ(HeldValue<lookhub::cache::ICache>(C().get_cache(config).pinned), cache);
  EXPECT_EQ(Object(C().get_jsonConverter(config).pinned), lookhub::core::unpin(converter.pinned));
  EXPECT_EQ(Object(C().get_appContext(config).pinned), lookhub::core::unpin(context.pinned));
  // No fetcher given: the holder holds the platform's own over this configuration, whether
  // made by build or by the constructor.
  ConfigRef constructed = C().EffectConfig(builder);
  for (ConfigRef made : {config, constructed}) {
    auto fetcher = std::dynamic_pointer_cast<lookhub::bridge::EffectFetcherImpl>(
        HeldValue<lookhub::bridge::EffectFetcher>(C().get_effectFetcher(made).pinned));
    ASSERT_TRUE(fetcher);
    // The fetcher points back to the configuration it was read from. Both configurations come from
    // one builder, so each must have got a fetcher of its own.
    EXPECT_EQ(fetcher->get_effectConfig(), lookhub::core::unpin(made.pinned));
  }
  Release(constructed.pinned);
  // No network client or monitor given: their holders are empty.
  EXPECT_FALSE(
      HeldValue<lookhub::bridge::network::INetworkClient>(C().get_effectNetWorker(config).pinned));
  EXPECT_FALSE(HeldValue<lookhub::monitor::IMonitorReport>(C().get_monitorReport(config).pinned));
  // Null empties the holder but does not remove it: the getter still hands out a holder, which
  // HeldValue insists on.
  C().setEffectFetcher(config, {nullptr});
  EXPECT_FALSE(HeldValue<lookhub::bridge::EffectFetcher>(C().get_effectFetcher(config).pinned));

  // The executor and task manager are the configuration's own; the builder's executor
  // function takes an executor handle.
  auto executor = lookhub::capi::heldArgument<lookhub::EffectConfig::ExecutorService>(
      Object(C().get_executor(config).pinned));
  ASSERT_TRUE(executor);
  auto manager = std::dynamic_pointer_cast<lookhub::task::TaskManager>(
      Object(C().get_taskManager(config).pinned));
  ASSERT_TRUE(manager);
  // The task manager has to work on the very executor the configuration hands out, not on a second
  // one.
  EXPECT_EQ(manager->get_executor(), executor);
  // A fresh handle, as Object has already released the one read above; this one is kept for the
  // builder's setter and freed at the end.
  lookkit_kref_tessel_foundation_concurrent_executor_ExecutorService executorRef =
      C().get_executor(config);
  Chained(builder, B().executor(builder, executorRef));
  EXPECT_EQ(lookhub::capi::heldArgument<lookhub::EffectConfig::ExecutorService>(
                Object(B().get_mExecutor(builder).pinned)),
            executor);

  // A second configuration takes the first one's holders and task manager.
  ConfigRef other = B().build(builder);
  // The converter's handle, rewrapped, is the wrong kind in all three exchanges. They only borrow
  // it, so it stays valid until the final loop.
  ExchangeHolder<lookhub::cache::ICache>(C().get_cache, C().set_cache, config, other,
                                         {converter.pinned});
  ExchangeHolder<lookhub::bridge::IFileUnzipper>(C().get_fileUnZipper, C().set_fileUnZipper, config,
                                                 other, {converter.pinned});
  ExchangeHolder<lookhub::monitor::IMonitorReport>(C().get_monitorReport, C().set_monitorReport,
                                                   config, other, {converter.pinned});
  // The task manager crosses as a direct handle and not in a shared holder, so it is passed on by
  // hand and not through ExchangeHolder.
  lookkit_kref_lookhub_task_TaskManager managerRef = C().get_taskManager(config);
  C().set_taskManager(other, managerRef);
  EXPECT_EQ(Object(C().get_taskManager(other).pinned), manager);

  // The logger handle installs the logger process-wide.
  auto previous = tessel::foundation::logger::Logger::getLogger();
  auto logger = std::make_shared<tessel::foundation::logger::PlatformLogger>();
  lookkit_kref_tessel_foundation_logger_ILogger loggerRef{
      lookhub::core::pin(lookhub::capi::held<tessel::foundation::logger::ILogger>(logger))};
  C().setCustomLogger(config, loggerRef);
  EXPECT_EQ(tessel::foundation::logger::Logger::getLogger(), logger);
  // The logger outlives this configuration, so the earlier one is put back; otherwise the tests
  // that run later in this process would log through this one.
  tessel::foundation::logger::Logger::setLogger(previous);

  // These are the handles the test still owns. Those that went through Chained, Object or
  // HeldValue are already released, and so is constructed.
  for (void* p :
       {cacheRef.pinned, converter.pinned, util.pinned, context.pinned, config.pinned, other.pinned,
        executorRef.pinned, managerRef.pinned, loggerRef.pinned, builder.pinned})
    Release(p);
}

// A null receiver gets an empty answer: null from the slots that return a handle, 0 from
// get_retryCount. That 0 is not the default, which is 3, and looks the same as a configuration set
// to 0 retries, so a host has to check the handle itself.
TEST(ConfigSlots, NullBuilderBuildsNothing) {
  EXPECT_EQ(B().build({nullptr}).pinned, nullptr);
  EXPECT_EQ(C().EffectConfig({nullptr}).pinned, nullptr);
  EXPECT_EQ(B().accessKey({nullptr}, "key").pinned, nullptr);
  EXPECT_EQ(C().get_retryCount({nullptr}), 0);
}

}  // namespace
}  // namespace lookkit_capi_test
