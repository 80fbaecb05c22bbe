// The configuration slots: a builder's defaults, its chained setters, build, and the
// configuration read back. Every call goes through the table; the program links the table
// statically so that values the table has no reader for (which enum entry, a text map's
// entries, which listener) can be checked on the objects behind the handles.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/capi/runtime.h"
#include "lookkit/capi/tests/table_fixture.h"
#include "lookkit/core/effect_config.h"
#include "lookkit/core/pinned_reference.h"
#include "lookkit/task/model_download_event_listener.h"

namespace lookkit_capi_test {
namespace {

using BuilderRef = lookkit_kref_lookhub_EffectConfig_Builder;
using ConfigRef = lookkit_kref_lookhub_EffectConfig;
using TextMap = std::map<std::string, std::string>;

const auto& B() {
  return T().lookhub_EffectConfig_Builder;
}
const auto& C() {
  return T().lookhub_EffectConfig;
}

// A chained setter's result: checks it is the same builder and releases it.
void Chained(BuilderRef self, BuilderRef result) {
  EXPECT_EQ(lookhub::core::unpin(result.pinned), lookhub::core::unpin(self.pinned));
  Release(result.pinned);
}

// The ordinal of an enum entry handle, released; -1 for null.
int Ordinal(void* pinned) {
  auto entry = lookhub::core::unpinAs<lookhub::capi::EnumEntry>(pinned);
  Release(pinned);
  return entry ? entry->ordinal() : -1;
}

// The entries of a text map handle, released.
TextMap Entries(void* pinned) {
  auto map = lookhub::core::unpinAs<lookhub::core::StringMapObject>(pinned);
  Release(pinned);
  EXPECT_TRUE(map);
  return map ? map->entries() : TextMap{};
}

class Listener : public lookhub::listener::IModelDownloadEventListener {
 public:
  void onModelNotFound(const std::shared_ptr<lookhub::model::Effect>&, const Text&) override {}
  void onModelDownloadError(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                            const Text&) override {}
  void onFetchModelList(bool, const Text&, int64_t, const Text&) override {}
  void onModelDownloadSuccess(const std::shared_ptr<lookhub::model::Effect>&,
                              const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                              int64_t) override {}
  void onModelDownloadStart(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&) override {
  }
};

TEST(ConfigSlots, DefaultsOfTheBuilderAndOfItsConfiguration) {
  BuilderRef builder = B().Builder();
  ASSERT_TRUE(T().helpers.IsInstance(builder.pinned, B()._type()));
  EXPECT_EQ(B().get_retryCount(builder), 3);
  EXPECT_EQ(B().get_requestStrategy(builder), 0);
  EXPECT_EQ(Ordinal(B().get_modelType(builder).pinned), 0);  // ORIGIN
  EXPECT_EQ(Entries(B().get_iopInfo(builder).pinned), TextMap{});
  EXPECT_EQ(Take(B().get_accessKey(builder)), "<null>");

  ConfigRef config = B().build(builder);
  ASSERT_TRUE(T().helpers.IsInstance(config.pinned, C()._type()));
  EXPECT_EQ(C().get_retryCount(config), 3);
  EXPECT_EQ(C().get_requestStrategy(config), 0);
  lookkit_kref_lookhub_model_algorithm_FetchModelType type = C().get_modelType(config);
  EXPECT_TRUE(
      T().helpers.IsInstance(type.pinned, T().lookhub_model_algorithm_FetchModelType._type()));
  EXPECT_EQ(Ordinal(type.pinned), 0);
  EXPECT_EQ(Entries(C().get_iopInfo(config).pinned), TextMap{});
  EXPECT_EQ(Take(C().get_accessKey(config)), "<null>");
  EXPECT_EQ(Take(C().get_apiAddress(config)), "/effect/api");
  EXPECT_EQ(Take(C().get_appId(config)), "0");
  EXPECT_EQ(Take(C().get_platform(config)), "android");
  EXPECT_EQ(C().get_filterType(config).pinned, nullptr);
  EXPECT_EQ(C().get_modelFileEnv(config).pinned, nullptr);
  EXPECT_EQ(C().get_draftList(config).pinned, nullptr);
  Release(config.pinned);
  Release(builder.pinned);
}

// The channel becomes "test" or "online"; the model folder follows the effect folder unless
// one is given.
TEST(ConfigSlots, ChannelAndFolders) {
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
    EXPECT_EQ(Take(B().get_channel(builder)), c.channel ? c.channel : "<null>");
    ConfigRef config = B().build(builder);
    EXPECT_EQ(Take(C().get_channel(config)), c.expectedChannel);
    EXPECT_EQ(Take(C().get_algorithmDir(config)), c.expectedAlgorithmDir);
    EXPECT_EQ(Take(C().get_effectDir(config)), c.effectDir ? c.effectDir : "");
    Release(config.pinned);
    Release(builder.pinned);
  }
}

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
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv test = SlotAs<EnvSlot>(1443)();
  Chained(builder, B().modelFileEnv(builder, test));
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
  lookkit_kref_Int filter = C().get_filterType(config);
  EXPECT_NE(filter.pinned, nullptr);
  EXPECT_EQ(lookhub::capi::unbox<int32_t>(filter.pinned), 4);
  Release(filter.pinned);
  EXPECT_EQ(Take(C().get_host(config)), "http://127.0.0.1:1");
  EXPECT_EQ(Take(C().get_gpuVersion(config)), "gpu");
  EXPECT_EQ(Ordinal(C().get_modelType(config).pinned), 1);     // ZIP
  EXPECT_EQ(Ordinal(C().get_modelFileEnv(config).pinned), 0);  // TEST
  lookkit_kref_collections_List carried = C().get_draftList(config);
  EXPECT_EQ(lists.getListSize(util, carried), 1);
  EXPECT_EQ(Take(lists.getStringListItem(util, 0, carried)), "draft-1");
  Release(carried.pinned);
  // A null entry clears the environment.
  Chained(builder, B().modelFileEnv(builder, {nullptr}));
  EXPECT_EQ(B().get_modelFileEnv(builder).pinned, nullptr);
  for (void* p :
       {config.pinned, zip.pinned, test.pinned, drafts.pinned, util.pinned, builder.pinned})
    Release(p);
}

TEST(ConfigSlots, TheListenerIsNotCarriedOver) {
  auto listener = std::make_shared<Listener>();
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
  held = C().get_modelDownloadEventListener(config);
  EXPECT_EQ(lookhub::core::unpin(held.pinned), listener);
  for (void* p : {held.pinned, config.pinned, builder.pinned, handle.pinned})
    Release(p);
}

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
    EXPECT_EQ(C().get_retryCount(config), 3);
    EXPECT_EQ(Take(C().get_channel(config)), "online");
    Release(config.pinned);
  }
  EXPECT_EQ(Take(B().get_accessKey(builder)), "second");
  Release(builder.pinned);
}

TEST(ConfigSlots, NullBuilderBuildsNothing) {
  EXPECT_EQ(B().build({nullptr}).pinned, nullptr);
  EXPECT_EQ(C().EffectConfig({nullptr}).pinned, nullptr);
  EXPECT_EQ(B().accessKey({nullptr}, "key").pinned, nullptr);
  EXPECT_EQ(C().get_retryCount({nullptr}), 0);
}

}  // namespace
}  // namespace lookkit_capi_test
