// Slots whose objects no slot makes: record reading and writing through decoder and encoder
// objects, the listener and monitor interfaces with implementations of our own, the facade's
// listeners, a request's header list, the requirement peeker's holder, the effect fetchers'
// tasks and the file streams the stores' writers take. Every call goes through the table;
// the program links the table statically so that it can pin such objects itself and read
// what they were handed.
#include <chrono>
#include <functional>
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
#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/listeners.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/hub/look_hub.h"
#include "lookkit/hub/native_net_request.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/model/records.h"
#include "lookkit/model/util/requirement_resource_mapper.h"
#include "lookkit/runtime/pinned_reference.h"
#include "lookkit/task/algorithm/fetch_model_and_effect_task.h"
#include "lookkit/task/algorithm/use_algorithm_cache.h"
#include "lookkit/task/effect_fetcher_impl.h"
#include "lookkit/task/model_download_event_listener.h"
#include "tests/support/temp_dir.h"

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

// A request's copy takes the URL, method and header list given: the copy holds that very
// list (a host's list is kept, not copied) and the original keeps its own values.
TEST(TableObjects, RequestCopyTakesUrlMethodAndHeaders) {
  using lookhub::NativeNetRequest;
  auto& request = T().lookhub_NativeLookHub_NativeNetRequest;
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest_HeaderMap accept =
      T().lookhub_NativeLookHub_NativeNetRequest_HeaderMap.HeaderMap("Accept", "json");
  auto headers = std::make_shared<NativeNetRequest::Headers>(
      std::vector<std::shared_ptr<NativeNetRequest::HeaderMap>>{
          lookhub::core::unpinAs<NativeNetRequest::HeaderMap>(accept.pinned)});
  lookkit_kref_collections_List list{pin(headers)};
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest original =
      request.NativeNetRequest("http://h/get", 0, {nullptr});

  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest copy =
      request.copy(original, "http://h/post", 1, list);
  EXPECT_EQ(Take(request.get_url(copy)), "http://h/post");
  EXPECT_EQ(request.get_method(copy), 1);
  lookkit_kref_collections_List carried = request.get_headers(copy);
  EXPECT_EQ(lookhub::core::unpin(carried.pinned), headers);
  EXPECT_EQ(Take(request.toString(copy)),
            "NativeNetRequest(url=http://h/post, method=1, headers=[HeaderMap(key=Accept, "
            "value=json)])");
  EXPECT_EQ(Take(request.toString(original)),
            "NativeNetRequest(url=http://h/get, method=0, headers=null)");
  // No headers given: the copy has none, whatever the original had.
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest bare =
      request.copy(copy, "http://h/get", 0, {nullptr});
  EXPECT_EQ(request.get_headers(bare).pinned, nullptr);
  EXPECT_TRUE(request.equals(bare, {original.pinned}));
  // The URL is required: none is refused.
  EXPECT_EQ(request.copy(original, nullptr, 1, list).pinned, nullptr);
  for (void* p :
       {accept.pinned, list.pinned, original.pinned, copy.pinned, carried.pinned, bare.pinned})
    Release(p);
}

// A nullable list argument reads null as no list, but a handle of another kind is refused like
// a handle of another class: the request's constructor (slot 1539) and copy (1546) make
// nothing, and a record's list setter keeps the list it held instead of storing none.
TEST(TableObjects, NullableListsRefuseHandlesOfAnotherKind) {
  using lookhub::NativeNetRequest;
  auto& request = T().lookhub_NativeLookHub_NativeNetRequest;
  auto& effects = T().lookhub_model_Effect;
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest_HeaderMap accept =
      T().lookhub_NativeLookHub_NativeNetRequest_HeaderMap.HeaderMap("Accept", "json");
  lookkit_kref_collections_List headerList{pin(std::make_shared<NativeNetRequest::Headers>(
      std::vector<std::shared_ptr<NativeNetRequest::HeaderMap>>{
          lookhub::core::unpinAs<NativeNetRequest::HeaderMap>(accept.pinned)}))};
  lookkit_kref_collections_List texts{
      pin(std::make_shared<lookhub::core::StringListObject>(std::vector<std::string>{"a"}))};
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest original =
      request.NativeNetRequest("http://h/get", 0, {nullptr});
  lookkit_kref_lookhub_model_Effect effect = EffectFromNothing();
  // The effect's tags: each getter call gives a new handle of the one list.
  auto tags = [&] {
    lookkit_kref_collections_List list = effects.get_tags(effect);
    auto items = lookhub::capi::listArgument<std::string>(list.pinned);
    Release(list.pinned);
    return items;
  };
  const auto held = tags();
  ASSERT_NE(held, nullptr);
  struct Case {
    const char* what;
    void* headers;  // given to the request's constructor and copy
    void* tags;     // given to the effect's tags setter
  } cases[] = {
      {"one item, not a list of them", accept.pinned, accept.pinned},
      {"a request", original.pinned, original.pinned},
      {"a list of other items", texts.pinned, headerList.pinned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(request.NativeNetRequest("http://h/get", 0, {c.headers}).pinned, nullptr);
    EXPECT_EQ(request.copy(original, "http://h/post", 1, {c.headers}).pinned, nullptr);
    effects.set_tags(effect, {c.tags});
    EXPECT_EQ(tags(), held);
  }
  // Null is still no list: the copy carries no headers, the record no tags.
  lookkit_kref_lookhub_NativeLookHub_NativeNetRequest bare =
      request.copy(original, "http://h/post", 1, {nullptr});
  ASSERT_NE(bare.pinned, nullptr);
  EXPECT_EQ(request.get_headers(bare).pinned, nullptr);
  effects.set_tags(effect, {nullptr});
  EXPECT_EQ(tags(), nullptr);
  for (void* p : {accept.pinned, headerList.pinned, texts.pinned, original.pinned, effect.pinned,
                  bare.pinned})
    Release(p);
}

// The requirement peeker crosses as its shared holder: the handle shares the holder the
// mapper keeps, and a holder handed to the setter installs the peeker it holds; a holder of
// another kind, or none, installs nothing.
TEST(TableObjects, RequirementPeekerCrossesAsItsHolder) {
  using Mapper = lookhub::algorithm::RequirementResourceMapper;
  using lookhub::core::unpin;
  auto& mapper = Mapper::getInstance();
  auto& slots = T().lookhub_algorithm_RequirementResourceMapper;
  auto requirements = std::make_shared<std::vector<std::string>>(1, "face");
  lookkit_kref_lookhub_algorithm_RequirementResourceMapper self = slots._instance();
  lookkit_kref_tessel_foundation_concurrent_SharedReference own = slots.get_nativePeeker(self);
  auto kept = lookhub::capi::heldArgument<Mapper::PeekerHolder>(unpin(own.pinned));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept.get(), &mapper.get_nativePeekerHolder());
  EXPECT_FALSE(kept->get());

  auto other = std::make_shared<Mapper::PeekerHolder>([](const Mapper::Names& in) {
    return std::make_shared<std::vector<std::string>>(1, in->at(0) + "_model");
  });
  lookkit_kref_tessel_foundation_concurrent_SharedReference otherRef{
      pin(lookhub::capi::held(other))};
  slots.set_nativePeeker(self, otherRef);
  auto answer = mapper.peekResourcesNeededByRequirements(requirements);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::vector<std::string>{"face_model"});
  // The mapper's holder, which the first handle shares, now holds that peeker.
  EXPECT_TRUE(kept->get());

  auto flag = std::make_shared<lookhub::algorithm::UseAlgorithmCache::Flag>(true);
  lookkit_kref_tessel_foundation_concurrent_SharedReference flagRef{pin(lookhub::capi::held(flag))};
  other->set(nullptr);
  slots.set_nativePeeker(self, flagRef);    // another kind: nothing installed
  slots.set_nativePeeker(self, {nullptr});  // refused
  EXPECT_TRUE(mapper.peekResourcesNeededByRequirements(requirements));
  slots.set_nativePeeker(self, otherRef);  // now empty: removes the peeker
  EXPECT_FALSE(mapper.peekResourcesNeededByRequirements(requirements));
  for (void* p : {self.pinned, own.pinned, otherRef.pinned, flagRef.pinned})
    Release(p);
}

// Each effect fetcher's fetchEffect makes its task, not started, in a holder the host can
// only pass on and release: the plain fetcher's download task, and the model fetcher's
// models-then-effect task around it; through the interface slot, the receiver's own.
TEST(TableObjects, EffectFetchersMakeTheirTasks) {
  using lookhub::bridge::EffectFetchTask;
  using lookhub::task::EffectFetcherTask;
  using lookhub::task::algorithm::FetchModelAndEffectTask;
  testsupport::TempDir dir;
  lookhub::EffectConfig::Builder builder;
  builder.effectDir(dir.Path("effects"));
  lookkit_kref_lookhub_EffectConfig config{pin(builder.build())};
  lookkit_kref_lookhub_model_Effect effect{pin(std::make_shared<lookhub::model::Effect>())};
  lookkit_kref_lookhub_bridge_EffectFetcherArguments arguments =
      T().lookhub_bridge_EffectFetcherArguments.EffectFetcherArguments(effect, {nullptr}, nullptr);
  lookkit_kref_lookhub_bridge_EffectFetcherImpl plain =
      T().lookhub_bridge_EffectFetcherImpl.EffectFetcherImpl(config);
  lookkit_kref_lookhub_algorithm_BuiltInResourceManager builtIn =
      T().lookhub_algorithm_BuiltInResourceManager.BuiltInResourceManager_2({nullptr}, nullptr);
  lookkit_kref_lookhub_cache_AlgorithmModelCache cache =
      T().lookhub_cache_AlgorithmModelCache.AlgorithmModelCache(dir.Path("models").c_str(), 0,
                                                                builtIn);
  lookkit_kref_lookhub_algorithm_AlgorithmEffectFetcher withModels =
      T().lookhub_algorithm_AlgorithmEffectFetcher.AlgorithmEffectFetcher(config, {nullptr},
                                                                          builtIn, cache);
  using Fetch = std::function<lookkit_kref_lookhub_task_SyncTask(void* arguments)>;
  const auto& models = T().lookhub_algorithm_AlgorithmEffectFetcher;
  const auto& fetcher = T().lookhub_bridge_EffectFetcher;
  const auto& impl = T().lookhub_bridge_EffectFetcherImpl;
  struct Case {
    const char* what;
    Fetch fetch;
    bool aroundModels;
  } cases[] = {
      {"model fetcher", [&](void* a) { return models.fetchEffect(withModels, {a}); }, true},
      {"interface, plain fetcher",
       [&](void* a) { return fetcher.fetchEffect({plain.pinned}, {a}); }, false},
      {"interface, model fetcher",
       [&](void* a) { return fetcher.fetchEffect({withModels.pinned}, {a}); }, true},
      {"plain fetcher", [&](void* a) { return impl.fetchEffect(plain, {a}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lookkit_kref_lookhub_task_SyncTask task = c.fetch(arguments.pinned);
    auto made = lookhub::capi::heldArgument<EffectFetchTask>(lookhub::core::unpin(task.pinned));
    ASSERT_TRUE(made);
    EXPECT_EQ(dynamic_cast<FetchModelAndEffectTask*>(made.get()) != nullptr, c.aroundModels);
    EXPECT_EQ(dynamic_cast<EffectFetcherTask*>(made.get()) != nullptr, !c.aroundModels);
    Release(task.pinned);
    // Arguments of another class are refused: no task.
    EXPECT_EQ(c.fetch(effect.pinned).pinned, nullptr);
  }
  for (void* p : {config.pinned, effect.pinned, arguments.pinned, plain.pinned, builtIn.pinned,
                  cache.pinned, withModels.pinned})
    Release(p);
}

// The model and effect stores' writers take a file stream, which crosses in its holder: the
// bytes are stored after their MD5 check and the stored file's path comes back. A holder of
// another kind, or none, is refused: no path, nothing stored.
TEST(TableObjects, StoreWritersTakeAFileStream) {
  using tessel::foundation::io::file::FileManager;
  using StreamRef = lookkit_kref_tessel_foundation_io_file_FileInputStream;
  testsupport::TempDir dir;
  const std::string bytes = "stored bytes";
  const std::string md5 = tessel::foundation::encryption::MD5::hexOf(bytes);
  const std::string source = dir.WriteFile("download.bin", bytes);
  const std::string effects = dir.MakeDir("effects");

  auto& modelSlots = T().lookhub_cache_AlgorithmModelCache;
  lookkit_kref_lookhub_cache_AlgorithmModelCache models =
      modelSlots.AlgorithmModelCache(dir.Path("models").c_str(), 0, {nullptr});
  auto url = std::make_shared<lookhub::model::algorithm::ExtendedUrlModel>(
      std::make_shared<std::vector<std::string>>(), md5,
      std::make_shared<std::vector<std::string>>());
  lookkit_kref_lookhub_model_algorithm_ModelInfo info{
      pin(std::make_shared<lookhub::model::algorithm::ModelInfo>("hand", "", "1.0", url, 0, 3, 1))};
  lookkit_kref_lookhub_model_algorithm_FetchModelType origin =
      T().lookhub_model_algorithm_FetchModelType.ORIGIN();

  lookhub::EffectConfig::Builder builder;
  builder.effectDir(effects + "/");
  lookkit_kref_lookhub_EffectConfig config{pin(builder.build())};
  auto& effectSlots = T().lookhub_cache_EffectDiskLruCache;
  lookkit_kref_lookhub_cache_EffectDiskLruCache store = effectSlots.EffectDiskLruCache(config);
  auto record = std::make_shared<lookhub::model::Effect>();
  record->set_id("123");
  record->set_effect_id("e123");
  lookkit_kref_lookhub_model_Effect effect{pin(record)};

  struct Case {
    const char* what;
    std::function<const char*(StreamRef)> write;
    std::function<bool()> stored;
  } cases[] = {
      {"model",
       [&](StreamRef stream) { return modelSlots.writeModel(models, origin, info, stream); },
       [&] {
         lookkit_kref_lookhub_model_LocalModelInfo local =
             modelSlots.getLocalModelInfoByName(models, "hand");
         Release(local.pinned);
         return local.pinned != nullptr;
       }},
      {"effect",
       [&](StreamRef stream) {
         return effectSlots.writeEffectZip(store, effect, stream, md5.c_str(),
                                           static_cast<int64_t>(bytes.size()), {nullptr});
       },
       [&] { return FileManager::getInstance().exists(effects + "/123_zip"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRef buffer{pin(lookhub::capi::held(
        std::make_shared<tessel::foundation::io::file::ByteArrayOutputStream>()))};
    EXPECT_EQ(c.write(buffer), nullptr);
    EXPECT_EQ(c.write({nullptr}), nullptr);
    EXPECT_FALSE(c.stored());
    Release(buffer.pinned);

    StreamRef stream{
        pin(lookhub::capi::held(FileManager::getInstance().openFileInputStream(source)))};
    ASSERT_NE(stream.pinned, nullptr);
    const std::string path = Take(c.write(stream));
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
    EXPECT_TRUE(c.stored());
    Release(stream.pinned);
  }
  for (void* p :
       {models.pinned, info.pinned, origin.pinned, config.pinned, store.pinned, effect.pinned})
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
