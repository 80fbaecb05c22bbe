// The model list request and the per-business model configuration with a counting network
// client: the query sent, the answers read and their failures, the listener reports, and
// the arbiter's blocking, non-blocking and single-model paths.
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/tests/counting_client.h"
#include "lookkit/task/algorithm/model_cache_registration.h"
#include "lookkit/task/algorithm_model_info_memory_cache.h"
#include "lookkit/task/model_config_arbiter.h"
#include "lookkit/task/model_download_event_listener.h"
#include "lookkit/task/tests/flush_task_manager.h"
#include "tests/support/poll.h"
#include "tests/support/run_together.h"
#include "tests/support/temp_dir.h"

namespace lookhub::task {
namespace {

using Env = EffectConfig::ModelFileEnv;
using lookhub::algorithm::BuiltInResourceManager;
using model::algorithm::ModelInfo;

// Neither record carries a file address, which is why a later lookup of B's download URL gives
// null although B is in the list.
const char kModelA[] = R"({"name":"A","version":"1.0"})";
const char kModelB[] = R"({"name":"B","version":"2.0"})";

// Two requirements are sent, "face" with models A and B and "hand" with none. The callback text
// expected for this answer is "face:AB" alone, so a requirement without models does not reach the
// entries of the result.
std::string ListAnswer() {
  return std::string(R"({"status_code":0,"data":{"arithmetics":{"face":[)") + kModelA + "," +
         kModelB + R"(],"hand":[]}}})";
}

// The query of a request address: key to value.
std::map<std::string, std::string> QueryOf(const std::string& url) {
  // Values are taken as they stand, with no percent decoding, and a key that occurs twice keeps
  // its last value. For "h?a=1&b" the map holds a with "1" and b with an empty string.
  std::map<std::string, std::string> query;
  const size_t mark = url.find('?');
  // An address without a question mark gives an empty map, so lookups of its keys report them as
  // not sent.
  if (mark == std::string::npos)
    return query;
  size_t start = mark + 1;
  while (start < url.size()) {
    size_t end = url.find('&', start);
    // The last pair has no ampersand behind it. Taking the end of the address instead sets start
    // to one past the size, which ends the loop.
    if (end == std::string::npos)
      end = url.size();
    const std::string pair = url.substr(start, end - start);
    const size_t equals = pair.find('=');
    // Without an equals sign, substr(0, npos) takes the whole pair as the key. Only the first
    // equals sign splits, so "q=a=b" gives the value "a=b".
    query[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
    start = end + 1;
  }
  return query;
}

// The client may be null, for tests of a configuration that cannot reach the network. Each call
// builds a new configuration, and the host, SDK version, device type and key set here are the
// values the tests look for in the addresses.
std::shared_ptr<EffectConfig> Config(std::shared_ptr<CountingClient> client,
                                     std::optional<Env> env = Env::ONLINE,
                                     std::optional<std::string> algorithmDir = std::nullopt) {
  return EffectConfig::Builder()
      .hosts(std::string("https://models.test"))
      .sdkVersion(std::string("1.0"))
      .deviceType(std::string("pc"))
      .accessKey(std::string("key"))
      .modelFileEnv(env)
      .effectNetWorker(std::move(client))
      .algorithmDir(std::move(algorithmDir))
      .build();
}

// What the callback and the event listener heard, in order.
class Heard : public FetchModelListTask::Callback, public listener::IModelDownloadEventListener {
 public:
  // The list of events has no lock. The tests that use this class call run() on their own thread
  // and read the events after it has returned or thrown.
  explicit Heard(bool throwOnResult = false) : throwOnResult_(throwOnResult) {}

  // Writes the business id, then each requirement with its model names run together: business 4
  // with models A and B under "face" becomes "result 4 face:AB".
  void onResult(std::shared_ptr<model::ServerConfig> result, int32_t businessId) override {
    std::string text = "result " + std::to_string(businessId);
    for (const auto& [requirement, models] : result->get_data().entries()) {
      text += " " + requirement + ":";
      for (const auto& info : models)
        text += info->get_name();
    }
    // Recorded before the throw, so a test can see that the result was delivered even when the
    // callback then fails.
    events.push_back(text);
    if (throwOnResult_)
      throw tessel::foundation::IllegalStateException("callback failed");
  }
  void onFail(std::exception_ptr error, int32_t businessId) override {
    // An exception_ptr cannot be read directly, so it is rethrown to get at its message. Something
    // not derived from std::exception would pass out of this method.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      events.push_back("fail " + std::to_string(businessId) + " " + e.what());
    }
  }
  void onFetchModelList(bool success,
                        const Text& error,
                        int64_t durationMs,
                        const Text& sdkVersion) override {
    // The duration differs from run to run, so only a negative one leaves a trace in the text. A
    // success with no error text reads "listener true null 1.0".
    events.push_back(std::string("listener ") + (success ? "true " : "false ") +
                     error.value_or("null") + " " + sdkVersion.value_or("null") +
                     (durationMs >= 0 ? "" : " negative"));
  }
  // The reports about single models are ignored, so the events hold nothing but list results, list
  // failures and list reports.
  void onModelNotFound(const std::shared_ptr<model::Effect>&, const std::exception_ptr&) override {}
  void onModelDownloadError(const std::shared_ptr<model::Effect>&,
                            const std::shared_ptr<ModelInfo>&,
                            const std::exception_ptr&) override {}
  void onModelDownloadSuccess(const std::shared_ptr<model::Effect>&,
                              const std::shared_ptr<ModelInfo>&,
                              int64_t) override {}
  void onModelDownloadStart(const std::shared_ptr<model::Effect>&,
                            const std::shared_ptr<ModelInfo>&) override {}

  std::vector<std::string> events;

 private:
  bool throwOnResult_;
};

// Each row runs one request and checks its query. A business id is sent only when it is above zero
// in these rows: 7 is sent, 0 and -2 are left out. The status is "0" for TEST, "1" for ONLINE and
// the word "null" when no environment is set.
TEST(FetchModelList, QuerySent) {
  testsupport::TempDir dir;
  dir.WriteFile("tagged/model/effect_local_config.json", R"({"tag":"beta","other":1})");
  dir.WriteFile("untagged/model/effect_local_config.json", R"({"other":1})");
  dir.WriteFile("broken/model/effect_local_config.json", "not json {");
  struct Case {
    const char* name;
    int32_t businessId;
    std::optional<Env> env;
    std::optional<std::string> assetRoot;
    std::optional<std::string> busiId, status, tag;
  };
  // In busiId, status and tag, nullopt means that the key must be absent from the query, not that
  // its value is empty.
  const Case cases[] = {
      {"business 0", 0, Env::TEST, std::nullopt, std::nullopt, "0", std::nullopt},
      {"negative business", -2, Env::ONLINE, std::nullopt, std::nullopt, "1", std::nullopt},
      {"business 7", 7, Env::ONLINE, std::nullopt, "7", "1", std::nullopt},
      {"no environment", 0, std::nullopt, std::nullopt, std::nullopt, "null", std::nullopt},
      {"tag from the asset root", 0, Env::TEST, dir.Path("tagged"), std::nullopt, "0", "beta"},
      {"file without a tag", 0, Env::TEST, dir.Path("untagged"), std::nullopt, "0", std::nullopt},
      {"file not JSON", 0, Env::TEST, dir.Path("broken"), std::nullopt, "0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client =
        std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{ListAnswer()});
    auto builtIn =
        c.assetRoot ? std::make_shared<BuiltInResourceManager>(nullptr, std::nullopt, c.assetRoot)
                    : std::make_shared<BuiltInResourceManager>(nullptr, std::nullopt);
    auto heard = std::make_shared<Heard>();
    FetchModelListTask task(Config(client, c.env), builtIn, c.businessId, heard);
    task.run();
    // Stops the test here on a wrong count, because the next line reads the first address and
    // there would be none after zero calls.
    ASSERT_EQ(client->calls(), 1);
    const std::string url = client->urls()[0];
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(url.rfind("https://models.test/model/api/arithmetics?", 0), 0u) << url;
    std::map<std::string, std::string> query = QueryOf(url);
    // Uses find rather than the index operator, which would insert an empty value and make a key
    // that was not sent look like one sent without a value.
    auto value = [&](const char* key) -> std::optional<std::string> {
      auto found = query.find(key);
      return found == query.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(value("busi_id"), c.busiId);
    EXPECT_EQ(value("status"), c.status);
    EXPECT_EQ(value("tag"), c.tag);
    EXPECT_EQ(value("sdk_version"), "1.0");
    EXPECT_EQ(value("device_type"), "pc");
    EXPECT_EQ(value("access_key"), "key");
    // No event listener is set on this configuration, so the one event is the callback's. It also
    // shows that an unreadable local file adds no second report.
    EXPECT_EQ(heard->events.size(), 1u);
  }
}

// One object is both callback and event listener, so a single list shows the order between them.
// On success the callback comes first, and on a bad answer the listener does. With an empty or
// absent body only the callback is told.
TEST(FetchModelList, AnswersAndFailures) {
  // The message ends with the SDK version and the listener text appends the version again, so the
  // expected listener line ends in "1.0 1.0".
  const std::string kStatus5 =
      "status code == 5 , indicates there is no model config from server, sdk version is 1.0";
  const std::string kNoData =
      "status_code == 0 but data == null, indicates there may be an internal server error";
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"two models and an empty requirement",
       ListAnswer(),
       {"result 4 face:AB", "listener true null 1.0"}},
      {"no status code",
       std::string(R"({"data":{"arithmetics":{"face":[)") + kModelA + "]}}}",
       {"result 4 face:A", "listener true null 1.0"}},
      {"status code 5",
       std::string(R"({"status_code":5})"),
       {"listener false " + kStatus5 + " 1.0", "fail 4 " + kStatus5}},
      {"no data",
       std::string(R"({"status_code":0})"),
       {"listener false " + kNoData + " 1.0", "fail 4 " + kNoData}},
      {"no arithmetics",
       std::string(R"({"status_code":0,"data":{}})"),
       {"listener false " + kNoData + " 1.0", "fail 4 " + kNoData}},
      {"empty body", std::string(), {"fail 4 responseString is empty when convertToString"}},
      {"no response", std::nullopt, {"fail 4 responseString return null when convertToString"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client =
        std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{c.answer});
    auto heard = std::make_shared<Heard>();
    auto config = Config(client);
    config->set_modelDownloadEventListener(heard);
    FetchModelListTask task(config, std::make_shared<BuiltInResourceManager>(nullptr, std::nullopt),
                            4, heard);
    task.run();
    EXPECT_EQ(heard->events, c.events);
    EXPECT_EQ(client->calls(), 1);
  }
  // A body that is not JSON fails with the reader's message, and the listener hears it.
  auto client = std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{"[1"});
  auto heard = std::make_shared<Heard>();
  auto config = Config(client);
  config->set_modelDownloadEventListener(heard);
  // Only the beginnings are compared below, since the rest of the text comes from the JSON reader.
  // The task takes a null resource manager here.
  FetchModelListTask(config, nullptr, 0, heard).run();
  ASSERT_EQ(heard->events.size(), 2u);
  EXPECT_EQ(heard->events[0].rfind("listener false ", 0), 0u) << heard->events[0];
  EXPECT_EQ(heard->events[1].rfind("fail 0 ", 0), 0u) << heard->events[1];
}

TEST(FetchModelList, CancelledThrowingCallbackAndNoCallback) {
  auto client =
      std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{ListAnswer()});
  auto config = Config(client);
  auto heard = std::make_shared<Heard>();
  config->set_modelDownloadEventListener(heard);

  FetchModelListTask cancelled(config, nullptr, 0, heard);
  // Cancelling before run() means that no request is made and that neither the callback nor the
  // listener hears anything.
  cancelled.cancel();
  cancelled.run();
  EXPECT_EQ(client->calls(), 0);
  EXPECT_TRUE(heard->events.empty());

  // A callback that throws from onResult is not told of it as a failure.
  auto throwing = std::make_shared<Heard>(true);
  // The exception leaves run() itself. The configuration's listener is not told of this request
  // either: the final check finds just the one report from the later run without a callback.
  EXPECT_THROW(FetchModelListTask(config, nullptr, 0, throwing).run(),
               tessel::foundation::IllegalStateException);
  EXPECT_EQ(throwing->events, std::vector<std::string>{"result 0 face:AB"});

  FetchModelListTask silent(config, nullptr, 0, nullptr);
  EXPECT_FALSE(silent.hasRun().get_value());
  silent.run();
  // One call is from the throwing callback's task and one from this one, while the cancelled task
  // added none. The client was given a single answer, and the second call still succeeds with it.
  EXPECT_EQ(client->calls(), 2);
  EXPECT_EQ(heard->events, std::vector<std::string>{"listener true null 1.0"});
}

class ModelConfigArbiterTest : public ::testing::Test {
 protected:
  // Both maps are static and shared by all arbiters in the process. Without clearing them, a list
  // or model kept by an earlier test would answer a request that the test expects to count.
  void SetUp() override {
    ModelConfigArbiter::sDecidedConfig().clear();
    ModelConfigArbiter::sSingleModelInfoMap().clear();
  }
};

TEST_F(ModelConfigArbiterTest, InstanceHolder) {
  // SetUp clears the maps but not the held instance, so this needs to run before anything in the
  // process sets one. The other arbiter tests build their own objects instead of going through the
  // holder.
  EXPECT_FALSE(ModelConfigArbiter::isInitialized());
  try {
    ModelConfigArbiter::getInstance();
    ADD_FAILURE() << "no failure";
  } catch (const tessel::foundation::IllegalStateException& e) {
    EXPECT_STREQ(e.what(), "Please initialize AlgorithmRepository first!");
  }
  auto first = Config(nullptr);
  auto arbiter = ModelConfigArbiter::getInstance(first);
  EXPECT_TRUE(ModelConfigArbiter::isInitialized());
  EXPECT_EQ(arbiter->get_effectConfig(), first);
  // Once an instance exists, the configuration passed in is ignored and the existing arbiter is
  // returned.
  EXPECT_EQ(ModelConfigArbiter::getInstance(Config(nullptr)), arbiter);
  ModelConfigArbiter::initialize(Config(nullptr));
  // initialize() replaces the instance even when there is one. The old arbiter is still held by
  // the local pointer, so the new one cannot have the same address.
  EXPECT_NE(ModelConfigArbiter::getInstance(), arbiter);
}

TEST_F(ModelConfigArbiterTest, TwoBlockingCallersMakeOneRequest) {
  auto client = std::make_shared<CountingClient>(
      std::vector<std::optional<std::string>>{ListAnswer()}, /*gated=*/true);
  auto arbiter = std::make_shared<ModelConfigArbiter>(Config(client));
  // The async policy is needed: a deferred call would start only at get(), and the wait for the
  // first request would never end.
  auto first = std::async(std::launch::async, [&] { return arbiter->requireDecidedConfig(3); });
  // Makes sure the first caller's request is under way before the second caller starts. The gate
  // keeps the answer back until open(), which therefore has to come before either get().
  client->waitForCalls(1);
  auto second = std::async(std::launch::async, [&] { return arbiter->requireDecidedConfig(3); });
  client->open();
  std::shared_ptr<model::LoadedModelList> list = first.get();
  ASSERT_TRUE(list);
  // Both callers get the same object, not two equal lists. Whether the second one joins the
  // pending request or arrives after it, the count stays at one.
  EXPECT_EQ(second.get(), list);
  EXPECT_EQ(client->calls(), 1);
  EXPECT_EQ(QueryOf(client->urls()[0])["busi_id"], "3");
  // Lists are kept under "biz_" and the business id, here "biz_3".
  EXPECT_EQ(ModelConfigArbiter::sDecidedConfig().get("biz_3"), list);
  EXPECT_EQ(list->getDownloadUrl("B"), nullptr);  // known, without a URL
  // Later requests, blocking or not, are answered from memory.
  EXPECT_EQ(arbiter->requireDecidedConfig(3), list);
  EXPECT_EQ(arbiter->requireDecidedConfigNonBlocking(3), list);
  EXPECT_EQ(client->calls(), 1);
}

TEST_F(ModelConfigArbiterTest, FailedFetchIsRetriedByTheNextBlockingCall) {
  // The client hands out its answers in order, one for each call: code 5, code 6, then a good
  // list. Three calls in total show that a failure is not remembered.
  auto client = std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{
      std::string(R"({"status_code":5})"), std::string(R"({"status_code":6})"), ListAnswer()});
  auto arbiter = std::make_shared<ModelConfigArbiter>(Config(client));
  for (const char* code : {"5", "6"}) {
    try {
      arbiter->requireDecidedConfig(0);
      ADD_FAILURE() << "no failure";
    } catch (const tessel::foundation::IllegalStateException& e) {
      // Compares just the start of the message, such as "status code == 5", since the text goes on
      // after the code.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("status code == ") + code, 0), 0u)
          << e.what();
    }
  }
  // Business 0 is left out of the query, yet its list is still kept under its own key, "biz_0".
  EXPECT_EQ(QueryOf(client->urls()[0]).count("busi_id"), 0u);
  EXPECT_TRUE(arbiter->requireDecidedConfig(0));
  EXPECT_EQ(client->calls(), 3);
  EXPECT_TRUE(ModelConfigArbiter::sDecidedConfig().containsKey("biz_0"));

  // Without an answer at all the failure is the fetch's own.
  auto silent = std::make_shared<ModelConfigArbiter>(Config(nullptr));
  EXPECT_THROW(silent->requireDecidedConfig(9), tessel::foundation::Exception);
  // The non-blocking path answers null where the blocking one throws, so its callers learn nothing
  // of the failure from the return value.
  EXPECT_EQ(silent->requireDecidedConfigNonBlocking(9), nullptr);
}

TEST_F(ModelConfigArbiterTest, NonBlockingAnswersNullThenTheCachedList) {
  auto client =
      std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{ListAnswer()});
  auto config = Config(client);
  auto arbiter = std::make_shared<ModelConfigArbiter>(config);
  // Nothing is in memory yet, so this returns null at once and leaves the request to the
  // configuration's task manager.
  EXPECT_EQ(arbiter->requireDecidedConfigNonBlocking(5), nullptr);
  // Without this wait the next call could come before the background request has stored its list,
  // and would get null again.
  FlushTaskManager(*config);
  std::shared_ptr<model::LoadedModelList> list = arbiter->requireDecidedConfigNonBlocking(5);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->getModelInfoList().get_size(), 2);
  EXPECT_EQ(client->calls(), 1);
}

// A fetched list starts the model memory cache's build over the disk model store registered
// for the configuration's algorithm folder. The build runs after the request, and after the
// arbiter that started it, are gone.
TEST_F(ModelConfigArbiterTest, FetchedListStartsTheMemoryCacheBuild) {
  testsupport::TempDir dir;
  auto client =
      std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{ListAnswer()});
  auto config = Config(client, Env::ONLINE, dir.Path("models"));
  // The store is registered before the list is fetched, because the build that the fetch starts
  // looks for the one registered for this folder.
  ASSERT_TRUE(lookhub::algorithm::registeredModelCache(
      *config, std::make_shared<BuiltInResourceManager>(nullptr, std::nullopt)));
  auto& memory = lookhub::algorithm::AlgorithmModelInfoMemoryCache::getInstance();
  // The memory cache is one object for the whole process and other tests may have raised its
  // counter, so the test compares with the value before.
  const int64_t before = memory.buildCalls();
  auto arbiter = std::make_shared<ModelConfigArbiter>(config);
  ASSERT_TRUE(arbiter->requireDecidedConfig(6));
  // Drops the test's own reference before waiting, so the build cannot depend on the test keeping
  // the arbiter alive.
  arbiter.reset();
  // The build runs in the background, so the counter may rise some time after the list has been
  // returned.
  EXPECT_TRUE(testsupport::PollUntil([&] { return memory.buildCalls() > before; }, 30000));
  // A counted build call does not mean that a cache was built: here the counter has risen and this
  // still answers false.
  EXPECT_FALSE(memory.hasBuiltCache());
}

// Model components of one folder that start at once take one disk model store, so no two
// stores open over the folder's journal.
TEST(ModelStoreRegistration, ComponentsStartingAtOnceShareOneStore) {
  testsupport::TempDir dir;
  constexpr int kComponents = 8;
  // Each round uses a new folder, "models0" to "models24", so each gives the eight threads a fresh
  // race for the first registration. A folder used twice would already have its store.
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    auto config =
        Config(std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{}),
               Env::ONLINE, dir.Path("models" + std::to_string(round)));
    // Sized before the threads start, so each writes its own element without a lock and the vector
    // never moves under them.
    std::vector<std::shared_ptr<cache::AlgorithmModelCache>> stores(kComponents);
    std::vector<std::function<void()>> starts;
    for (int i = 0; i < kComponents; ++i) {
      // The index is captured by value because the loop changes it. The rest is captured by
      // reference and has to outlive the calls.
      starts.push_back([&, i] {
        stores[i] = lookhub::algorithm::registeredModelCache(
            *config, std::make_shared<BuiltInResourceManager>(nullptr, std::nullopt));
      });
    }
    testsupport::RunTogether(starts);
    for (const std::shared_ptr<cache::AlgorithmModelCache>& store : stores) {
      ASSERT_TRUE(store);
      EXPECT_EQ(store, stores[0]);
    }
  }
}

TEST_F(ModelConfigArbiterTest, SingleModelByName) {
  // The status code is 7 and the record is still accepted, so the single-model path goes by the
  // data, unlike the list request, which fails on codes 5 and 6.
  auto client = std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{
      std::string(R"({"status_code":7,"data":{"name":"seg","version":"3.1"}})")});
  auto config = Config(client);
  auto arbiter = std::make_shared<ModelConfigArbiter>(config);
  // Without a name there is nothing to ask for, so the answer is null and no request is made.
  EXPECT_EQ(arbiter->requireSingleModel(2, std::nullopt), nullptr);
  EXPECT_EQ(client->calls(), 0);
  std::shared_ptr<ModelInfo> info = arbiter->requireSingleModel(2, std::string("seg"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->get_version(), "3.1");
  std::map<std::string, std::string> query = QueryOf(client->urls()[0]);
  EXPECT_EQ(client->urls()[0].rfind("https://models.test/model/api/model?", 0), 0u);
  EXPECT_EQ(query["name"], "seg");
  EXPECT_EQ(query["busi_id"], "2");
  EXPECT_EQ(query["status"], "1");
  EXPECT_EQ(query.count("big_version"), 0u);
  EXPECT_EQ(arbiter->requireSingleModel(2, std::string("seg")), info);
  // The record was fetched for business 2 and is returned for business 0 as well: single models
  // are kept by name alone.
  EXPECT_EQ(arbiter->requireSingleModelNonBlocking(0, std::string("seg")), info);
  EXPECT_EQ(client->calls(), 1);

  // Not known yet: none at once, then the record from the background request.
  EXPECT_EQ(arbiter->requireSingleModelNonBlocking(0, std::string("other")), nullptr);
  FlushTaskManager(*config);
  // Only presence is checked, because the client gives the "seg" answer again. The record is found
  // under the name that was asked for, "other", not under the name inside it.
  EXPECT_TRUE(arbiter->requireSingleModelNonBlocking(0, std::string("other")));
  EXPECT_EQ(QueryOf(client->urls()[1]).count("busi_id"), 0u);

  // Failures give no record and keep nothing.
  struct Case {
    const char* name;
    std::shared_ptr<CountingClient> client;
  };
  const Case failures[] = {
      {"no client", nullptr},
      {"empty body",
       std::make_shared<CountingClient>(std::vector<std::optional<std::string>>{std::string()})},
      {"no data", std::make_shared<CountingClient>(
                      std::vector<std::optional<std::string>>{std::string("{}")})},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    auto failing = std::make_shared<ModelConfigArbiter>(Config(c.client));
    // A failed request gives null here, where requireDecidedConfig throws.
    EXPECT_EQ(failing->requireSingleModel(1, std::string("missing")), nullptr);
    EXPECT_FALSE(ModelConfigArbiter::sSingleModelInfoMap().containsKey("missing"));
  }
}

}  // namespace
}  // namespace lookhub::task
