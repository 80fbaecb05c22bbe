// The platform object's request slots through the table against the loopback effect
// service, as a host drives them: a configuration from the builder slots, the platform
// object, the curl network function, the panel's list and one effect's download, every
// outcome on lookkit's main looper with the host's context words.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/capi/runtime.h"
#include "lookkit/capi/tests/table_fixture.h"
#include "lookkit/foundation/io/streams.h"
#include "lookkit/hub/tests/host_fixture.h"

namespace lookkit_capi_test {
namespace {

using lookhub::e2e::HostEvents;

class RequestSlots : public lookhub::e2e::FacadeTest {
 protected:
  // A platform object made only through the table.
  lookkit_kref_lookhub_NativeLookHub TablePlatform() {
    const auto& b = T().lookhub_EffectConfig_Builder;
    lookkit_kref_lookhub_EffectConfig_Builder builder = b.Builder();
    Release(b.hosts(builder, service_.Host().c_str()).pinned);
    Release(b.effectDir(builder, dir_.Path("table").c_str()).pinned);
    Release(b.retryCount(builder, 1).pinned);
    lookkit_kref_lookhub_EffectConfig config = b.build(builder);
    lookkit_kref_lookhub_NativeLookHub platform = T().lookhub_NativeLookHub.NativeLookHub(config);
    Release(config.pinned);
    Release(builder.pinned);
    T().lookhub_NativeLookHub.setNetworkClient(
        platform, reinterpret_cast<void*>(&testsupport::CurlNetworkFunction));
    return platform;
  }
};

TEST_F(RequestSlots, ListThenEffectThroughTheTable) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 2));
  const auto& hub = T().lookhub_NativeLookHub;
  lookkit_kref_lookhub_NativeLookHub platform = TablePlatform();
  auto onSuccess = reinterpret_cast<void*>(&HostEvents::OnSuccess);
  auto onFailure = reinterpret_cast<void*>(&HostEvents::OnFailure);

  HostEvents listed;
  hub.uniformFetchEffectList(platform, "p", false, onSuccess, &listed, &listed, onFailure, &listed,
                             &listed);
  ASSERT_TRUE(listed.waitOutcomes(1));
  ASSERT_EQ(listed.outcome().kind, "success");
  auto answer =
      std::dynamic_pointer_cast<lookhub::model::EffectChannelResponse>(listed.outcome().result);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->get_all_category_effects()->size(), 2u);
  std::shared_ptr<lookhub::model::Effect> effect = answer->get_all_category_effects()->at(0);
  ASSERT_TRUE(effect);

  lookkit_kref_lookhub_model_Effect handle{lookhub::core::pin(effect)};
  EXPECT_FALSE(hub.isEffectDownloaded(platform, handle));
  HostEvents fetched;
  hub.fetchEffect(platform, handle, onSuccess, &fetched, &fetched,
                  reinterpret_cast<void*>(&HostEvents::OnProgress), &fetched, onFailure, &fetched,
                  &fetched);
  ASSERT_TRUE(fetched.waitOutcomes(1));
  EXPECT_EQ(fetched.outcome().kind, "success");
  EXPECT_TRUE(hub.isEffectDownloaded(platform, handle));
  EXPECT_TRUE(listed.allOnMainLooper());
  EXPECT_TRUE(fetched.allOnMainLooper());

  // The plain list fetch reports through the failure callback when the panel is unknown.
  HostEvents missing;
  hub.fetchEffectList(platform, "nowhere", false, onSuccess, &missing, &missing, onFailure,
                      &missing, &missing);
  ASSERT_TRUE(missing.waitOutcomes(1));
  EXPECT_EQ(missing.outcome().kind, "fail");

  hub.destroy(platform);
  lookhub::e2e::FlushMainLooper();
  Release(handle.pinned);
  Release(platform.pinned);
}

// The callback operations bound beside the list and the download: each reaches its host
// callbacks on the main looper with the host's contexts.
TEST_F(RequestSlots, CallbackOperationsThroughTheTable) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 2));
  const auto& hub = T().lookhub_NativeLookHub;
  const auto& lists = T().lookhub_NativeCollectionUtil;
  lookkit_kref_lookhub_NativeLookHub platform = TablePlatform();
  auto onSuccess = reinterpret_cast<void*>(&HostEvents::OnSuccess);
  auto onFailure = reinterpret_cast<void*>(&HostEvents::OnFailure);

  HostEvents listed;
  hub.fetchEffectList(platform, "p", false, onSuccess, &listed, &listed, onFailure, &listed,
                      &listed);
  ASSERT_TRUE(listed.waitOutcomes(1));
  ASSERT_EQ(listed.outcome().kind, "success");

  HostEvents cached;
  hub.fetchEffectListFromCache(platform, "p", onSuccess, &cached, &cached, onFailure, &cached,
                               &cached);
  ASSERT_TRUE(cached.waitOutcomes(1));
  EXPECT_EQ(cached.outcome().kind, "success");

  lookkit_kref_lookhub_NativeCollectionUtil util = lists._instance();
  lookkit_kref_collections_List ids = lists.constructArrayList(util);
  lists.addToArrayList(util, "e2", ids);
  HostEvents byIds;
  hub.fetchEffectList_2(platform, ids, onSuccess, &byIds, &byIds, onFailure, &byIds, &byIds);
  ASSERT_TRUE(byIds.waitOutcomes(1));
  ASSERT_EQ(byIds.outcome().kind, "success");
  auto effects = std::dynamic_pointer_cast<lookhub::core::ListObject>(byIds.outcome().result);
  ASSERT_TRUE(effects);
  EXPECT_EQ(effects->size(), 1);

  // The effects just listed, downloaded as a list.
  lookkit_kref_collections_List toDownload{lookhub::core::pin(effects)};
  HostEvents downloaded;
  hub.downloadEffectList(platform, toDownload, {nullptr}, onSuccess, &downloaded, &downloaded,
                         onFailure, &downloaded, &downloaded);
  ASSERT_TRUE(downloaded.waitOutcomes(1));
  EXPECT_EQ(downloaded.outcome().kind, "success");

  HostEvents checked;
  hub.checkUpdate(platform, "p", nullptr, 0, reinterpret_cast<void*>(&HostEvents::OnUpdated),
                  &checked, &checked, reinterpret_cast<void*>(&HostEvents::OnUpdateFailed),
                  &checked, &checked);
  ASSERT_TRUE(checked.waitOutcomes(1));
  EXPECT_NE(checked.outcome().kind, "");

  // The resource list without downloads: one outcome, the failure with its three arguments.
  HostEvents resources;
  hub.fetchResourceList(platform, {nullptr}, false, onSuccess, &resources, &resources,
                        reinterpret_cast<void*>(&HostEvents::OnUpdateFailed), &resources,
                        &resources, nullptr, nullptr, nullptr);
  ASSERT_TRUE(resources.waitOutcomes(1));
  EXPECT_NE(resources.outcome().kind, "");

  for (HostEvents* events : {&listed, &cached, &byIds, &downloaded, &checked, &resources})
    EXPECT_TRUE(events->allOnMainLooper());
  hub.destroy(platform);
  lookhub::e2e::FlushMainLooper();
  for (void* p : {toDownload.pinned, ids.pinned, util.pinned, platform.pinned})
    Release(p);
}

// The blocking model-list request of the arbiter through the table: a fetch that fails
// answers a handle holding nothing (the host goes on), and the next request asks again, so
// a good answer then gives the decided list.
TEST_F(RequestSlots, BlockingModelListAnswersNothingWhenTheFetchFails) {
  const auto& b = T().lookhub_EffectConfig_Builder;
  lookkit_kref_lookhub_EffectConfig_Builder builder = b.Builder();
  Release(b.hosts(builder, service_.Host().c_str()).pinned);
  Release(b.effectDir(builder, dir_.Path("models").c_str()).pinned);
  lookkit_kref_lookhub_EffectConfig config = b.build(builder);
  lookkit_kref_lookhub_NativeLookHub platform = T().lookhub_NativeLookHub.NativeLookHub(config);
  T().lookhub_NativeLookHub.setNetworkClient(
      platform, reinterpret_cast<void*>(&testsupport::CurlNetworkFunction));
  const auto& statics = T().lookhub_task_ModelConfigArbiter_Companion;
  lookkit_kref_lookhub_task_ModelConfigArbiter_Companion companion = statics._instance();
  statics.initialize(companion, config);
  lookkit_kref_lookhub_task_ModelConfigArbiter arbiter = statics.getInstance(companion);

  const std::string path = "/model/api/arithmetics";
  const std::string list =
      R"({"status_code":0,"data":{"arithmetics":{"face":[{"name":"A","version":"1.0"}]}}})";
  struct Case {
    const char* what;
    testsupport::Reply reply;
    bool decided;
  } cases[] = {
      {"empty body", {200, ""}, false},
      {"server error", {500, "oops"}, false},
      {"error envelope", {200, R"({"status_code":7,"message":"no"})"}, false},
      {"not JSON", {200, "<html>"}, false},
      {"model list", {200, list}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.SetReply(path, c.reply);
    const size_t before = service_.CountRequests(path);
    lookkit_kref_lookhub_model_LoadedModelList decided =
        T().lookhub_task_ModelConfigArbiter.requireDecidedConfig(arbiter, 41);
    EXPECT_EQ(service_.CountRequests(path), before + 1);
    EXPECT_EQ(decided.pinned != nullptr, c.decided);
    if (decided.pinned) {
      EXPECT_TRUE(
          T().helpers.IsInstance(decided.pinned, T().lookhub_model_LoadedModelList._type()));
      Release(decided.pinned);
    }
  }

  T().lookhub_NativeLookHub.destroy(platform);
  lookhub::e2e::FlushMainLooper();
  for (void* p : {arbiter.pinned, companion.pinned, platform.pinned, config.pinned, builder.pinned})
    Release(p);
}

// The stream over a received body: ten bytes read four at a time give 4, 4, 2, then -1, and
// the stream stays available; close empties the buffer.
TEST(StreamSlots, ReadsTheBufferInPieces) {
  using Buffer = tessel::foundation::io::file::ByteArrayOutputStream;
  auto buffer = std::make_shared<Buffer>();
  const std::vector<uint8_t> body(10, 7);
  buffer->write(body, 0, 10);
  lookkit_kref_tessel_foundation_io_file_ByteArrayOutputStream bufferRef{
      lookhub::core::pin(lookhub::capi::held(buffer))};
  const auto& stream = T().lookhub_WritableByteReadStream;
  lookkit_kref_lookhub_WritableByteReadStream reader = stream.WritableByteReadStream(bufferRef);
  ASSERT_TRUE(T().helpers.IsInstance(reader.pinned, stream._type()));
  auto bytes = std::make_shared<std::vector<uint8_t>>(4);
  lookkit_kref_ByteArray bytesRef{lookhub::core::pin(lookhub::capi::held(bytes))};
  std::vector<int32_t> reads;
  for (int i = 0; i < 4; ++i)
    reads.push_back(stream.read(reader, bytesRef, 0, 4));
  EXPECT_EQ(reads, (std::vector<int32_t>{4, 4, 2, -1}));
  EXPECT_TRUE(stream.available(reader));
  lookkit_kref_tessel_foundation_io_file_ByteArrayOutputStream same =
      stream.get_byteArrayOutputStream(reader);
  EXPECT_EQ(lookhub::capi::heldArgument<Buffer>(lookhub::core::unpin(same.pinned)), buffer);
  stream.close(reader);
  EXPECT_EQ(buffer->get_count(), 0);
  // A handle that holds no buffer makes no stream.
  EXPECT_EQ(stream.WritableByteReadStream({bytesRef.pinned}).pinned, nullptr);
  for (void* p : {same.pinned, bytesRef.pinned, reader.pinned, bufferRef.pinned})
    Release(p);
}

}  // namespace
}  // namespace lookkit_capi_test
