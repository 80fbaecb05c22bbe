// Slots whose objects no slot makes: record reading and writing through decoder and encoder
// objects, the listener and monitor interfaces with implementations of our own, and the
// facade's listeners. Every call goes through the table; the program links the table
// statically so that it can pin such objects itself and read what they were handed.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/capi/runtime.h"
#include "lookkit/capi/serializer_objects.h"
#include "lookkit/capi/tests/table_fixture.h"
#include "lookkit/core/look_hub.h"
#include "lookkit/core/pinned_reference.h"
#include "lookkit/core/tests/host_fixture.h"
#include "lookkit/storage/listeners.h"
#include "lookkit/storage/monitor_report.h"
#include "lookkit/task/algorithm/use_algorithm_cache.h"
#include "lookkit/task/model_download_event_listener.h"

namespace lookkit_capi_test {
namespace {

using lookhub::core::pin;

TEST(TableObjects, RecordsReadAndWriteThroughTheirSerializer) {
  auto& serializer = T().lookhub_model_UrlModel_Serializer;
  lookkit_kref_lookhub_model_UrlModel_Serializer self = serializer._instance();
  void* decoder =
      pin(std::make_shared<lookhub::capi::DecoderObject>(R"({"url_list":["a"],"uri":"u"})"));
  lookkit_kref_lookhub_model_UrlModel read = serializer.deserialize(self, {decoder});
  ASSERT_NE(read.pinned, nullptr);
  EXPECT_EQ(Take(T().lookhub_model_UrlModel.get_uri(read)), "u");

  auto encoder = std::make_shared<lookhub::capi::EncoderObject>();
  void* pinnedEncoder = pin(encoder);
  serializer.serialize(self, {pinnedEncoder}, read);
  EXPECT_EQ(encoder->writer().text(), R"({"url_list":["a"],"uri":"u"})");
  // An encoder where the decoder belongs is refused, not read.
  EXPECT_EQ(serializer.deserialize(self, {pinnedEncoder}).pinned, nullptr);
  for (void* p : {self.pinned, decoder, read.pinned, pinnedEncoder})
    Release(p);
}

// One object behind two handles: the serializer from its group and from the record's static
// members, an envelope's own payload, the platform's type entry.
TEST(TableObjects, SharedObjectsAreOneObject) {
  using lookhub::core::unpin;
  lookkit_kref_lookhub_model_TagInfo_Serializer serializer =
      T().lookhub_model_TagInfo_Serializer._instance();
  lookkit_kref_lookhub_model_TagInfo_Companion statics =
      T().lookhub_model_TagInfo_Companion._instance();
  lookkit_kref_serialization_KSerializer same =
      T().lookhub_model_TagInfo_Companion.serializer(statics);
  EXPECT_EQ(unpin(same.pinned), unpin(serializer.pinned));

  auto& search = T().lookhub_model_net_SearchEffectResponse;
  lookkit_kref_lookhub_model_net_SearchEffectResponse response =
      search.SearchEffectResponse(0, 0, 0, {}, {}, {}, 0, {}, {});
  lookkit_kref_lookhub_model_net_SearchEffectResponse data = search.getResponseData(response);
  EXPECT_EQ(unpin(data.pinned), unpin(response.pinned));

  lookkit_kref_lookhub_util_PlatformUtil util = T().lookhub_util_PlatformUtil._instance();
  lookkit_kref_lookhub_util_PlatformType type = T().lookhub_util_PlatformUtil.getPlatformType(util);
  lookkit_kref_lookhub_util_PlatformType pc = T().lookhub_util_PlatformType.PC();
  EXPECT_EQ(unpin(type.pinned), unpin(pc.pinned));
  for (void* p : {serializer.pinned, statics.pinned, same.pinned, response.pinned, data.pinned,
                  util.pinned, type.pinned, pc.pinned})
    Release(p);
}

// The model-cache flag crosses as its shared holder: the handle shares the holder the library
// keeps, and a holder stored through the setter is the one later reads give.
TEST(TableObjects, UseCacheFlagCrossesAsItsHolder) {
  using Flag = tessel::foundation::concurrent::SharedReference<bool>;
  using lookhub::core::unpin;
  auto& slots = T().lookhub_algorithm_UseAlgorithmCache;
  auto& flag = lookhub::algorithm::UseAlgorithmCache::getInstance();
  lookkit_kref_lookhub_algorithm_UseAlgorithmCache self = slots._instance();
  lookkit_kref_tessel_foundation_concurrent_SharedReference first = slots.get_useCache(self);
  auto kept = lookhub::capi::heldArgument<Flag>(unpin(first.pinned));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept, flag.get_useCache());
  EXPECT_FALSE(kept->get());

  auto other = std::make_shared<Flag>(true);
  lookkit_kref_tessel_foundation_concurrent_SharedReference otherRef{
      pin(lookhub::capi::held(other))};
  slots.set_useCache(self, otherRef);
  EXPECT_EQ(flag.get_useCache(), other);
  slots.set_useCache(self, {nullptr});  // refused: nothing stored
  EXPECT_EQ(flag.get_useCache(), other);
  slots.set_useCache(self, first);
  EXPECT_EQ(flag.get_useCache(), kept);
  for (void* p : {self.pinned, first.pinned, otherRef.pinned})
    Release(p);
}

// The message of an error object as the listener received it; "null" for none.
std::string ErrorText(const std::exception_ptr& error) {
  if (!error)
    return "null";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

class RecordingModelListener : public lookhub::listener::IModelDownloadEventListener {
 public:
  void onModelNotFound(const std::shared_ptr<lookhub::model::Effect>&,
                       const std::exception_ptr& error) override {
    calls.push_back("notFound " + ErrorText(error));
  }
  void onModelDownloadError(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                            const std::exception_ptr& error) override {
    calls.push_back("error " + ErrorText(error));
  }
  void onFetchModelList(bool success, const Text& error, int64_t durationMs, const Text&) override {
    calls.push_back("list " + std::to_string(success) + " " + error.value_or("null") + " " +
                    std::to_string(durationMs));
  }
  void onModelDownloadSuccess(const std::shared_ptr<lookhub::model::Effect>&,
                              const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&,
                              int64_t durationMs) override {
    calls.push_back("success " + std::to_string(durationMs));
  }
  void onModelDownloadStart(const std::shared_ptr<lookhub::model::Effect>&,
                            const std::shared_ptr<lookhub::model::algorithm::ModelInfo>&) override {
    calls.push_back("start");
  }
  std::vector<std::string> calls;
};

class RecordingTagListener : public lookhub::listener::IUpdateTagListener {
 public:
  void onFinally() override { ++finished; }
  int finished = 0;
};

TEST(TableObjects, ListenerSlotsReachTheImplementation) {
  auto models = std::make_shared<RecordingModelListener>();
  void* pinnedModels = pin(models);
  auto& events = T().lookhub_listener_IModelDownloadEventListener;
  events.onFetchModelList({pinnedModels}, 3, "e", 12, nullptr);
  // The two failure events carry an error object, made here through an error class's slot.
  lookkit_kref_lookhub_exception_JsonException error =
      T().lookhub_exception_JsonException.JsonException("gone");
  events.onModelNotFound({pinnedModels}, {nullptr}, {error.pinned});
  events.onModelDownloadError({pinnedModels}, {nullptr}, {nullptr}, {error.pinned});
  events.onModelDownloadStart({pinnedModels}, {nullptr}, {nullptr});
  events.onModelDownloadSuccess({pinnedModels}, {nullptr}, {nullptr}, 7);
  EXPECT_EQ(models->calls, (std::vector<std::string>{"list 1 e 12", "notFound gone", "error gone",
                                                     "start", "success 7"}));
  Release(error.pinned);

  auto tags = std::make_shared<RecordingTagListener>();
  void* pinnedTags = pin(tags);
  T().lookhub_listener_IUpdateTagListener.onFinally({pinnedTags});
  EXPECT_EQ(tags->finished, 1);
  // A handle of another interface is refused.
  T().lookhub_listener_IUpdateTagListener.onFinally({pinnedModels});
  EXPECT_EQ(tags->finished, 1);
  for (void* p : {pinnedModels, pinnedTags})
    Release(p);
}

class RecordingMonitor : public lookhub::monitor::IMonitorReport {
 public:
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<lookhub::monitor::MonitorFields>& fields) override {
    this->service = service;
    this->status = status;
    this->fields = fields ? *fields : lookhub::monitor::MonitorFields{};
  }
  std::string service;
  int32_t status = -1;
  lookhub::monitor::MonitorFields fields;
};

TEST(TableObjects, MonitorReportsReachTheMonitor) {
  auto monitor = std::make_shared<RecordingMonitor>();
  lookkit_kref_lookhub_monitor_IMonitorReport handle{pin(monitor)};
  lookkit_kref_lookhub_NativeCollectionUtil util = T().lookhub_NativeCollectionUtil._instance();
  lookkit_kref_collections_MutableMap extra =
      T().lookhub_NativeCollectionUtil.constructStringMap(util);
  T().lookhub_NativeCollectionUtil.addVauleToMap(util, "k", "v", extra);

  T().lookhub_monitor_IMonitorReport.monitorStatusRate(handle, "svc", 1, {extra.pinned});
  EXPECT_EQ(monitor->service, "svc");
  EXPECT_EQ(monitor->status, 1);
  EXPECT_EQ(monitor->fields.at("k"), "v");

  lookkit_kref_lookhub_EffectConfig_Builder builder = T().lookhub_EffectConfig_Builder.Builder();
  lookkit_kref_lookhub_EffectConfig config = T().lookhub_EffectConfig_Builder.build(builder);
  T().lookhub_monitor_functions.mobEffectList(handle, 0, config, "p", {extra.pinned}, "boom");
  EXPECT_EQ(monitor->service, "effect_list_success_rate");
  EXPECT_EQ(monitor->status, 1);
  EXPECT_EQ(monitor->fields.at("panel"), "p");
  EXPECT_EQ(monitor->fields.at("k"), "v");
  EXPECT_EQ(monitor->fields.at("error_msg"), "boom");
  for (void* p : {handle.pinned, util.pinned, extra.pinned, builder.pinned, config.pinned})
    Release(p);
}

// A listener of the facade's panel lists, told once.
class ChannelListener : public lookhub::listener::ILookHubBaseListener<lookhub::LookHub::Channel> {
 public:
  void onSuccess(lookhub::LookHub::Channel result) override {
    outcome.set_value(result ? static_cast<int>(result->get_all_category_effects()->size()) : -1);
  }
  void onFail(lookhub::LookHub::Channel,
              std::shared_ptr<lookhub::model::ExceptionResult> failure) override {
    outcome.set_value(-failure->get_errorCode());
  }
  std::promise<int> outcome;
};

class FacadeSlots : public lookhub::e2e::FacadeTest {};

// The facade made through the table on a host's configuration, a panel's list fetched with
// a listener handed across as a handle.
TEST_F(FacadeSlots, ListReachesTheListenerHandle) {
  service_.SetPanel("p", std::string("1"), AddEffects(1, 2));
  lookkit_kref_lookhub_EffectConfig config{pin(config_)};
  lookkit_kref_lookhub_LookHub hub = T().lookhub_LookHub.LookHub(config);
  ASSERT_NE(hub.pinned, nullptr);
  auto listener = std::make_shared<ChannelListener>();
  std::future<int> outcome = listener->outcome.get_future();
  lookkit_kref_lookhub_listener_ILookHubBaseListener handle{pin(listener)};
  T().lookhub_LookHub.fetchEffectList(hub, "p", 0, {nullptr}, handle);
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), 2);
  EXPECT_FALSE(T().lookhub_LookHub.isEffectDownloading(hub, {nullptr}));
  for (void* p : {config.pinned, hub.pinned, handle.pinned})
    Release(p);
}

}  // namespace
}  // namespace lookkit_capi_test
