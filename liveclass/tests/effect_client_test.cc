// The effect-platform client on a fake function table: the configuration it builds, the
// panels' list answers, the paths, refused requests, retiring while requests run, the
// network function against a loopback server, the platform's log lines.
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "base/girder/tls_policy.h"
#include "liveclass/rtc/effect_panel_registry.h"
#include "liveclass/rtc/lookhub_log.h"
#include "liveclass/rtc/lookhub_network.h"
#include "liveclass/rtc/vela_wrapper_base.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using fakelk::FakeTable;
using fakelk::ObjectPtr;
using fakelk::PendingCall;

// Records the callbacks of panels and effects in order of arrival, so one object can be the
// delegate of both. The vectors have no lock: tests read them after the answering thread has been
// joined.
struct Answers : EffectPanel::Delegate, EffectWarp::Delegate {
  struct List {
    std::string panel;
    bool success;
    std::string result;
    int callback_id;
  };
  // The tests below see status 2 for progress, 1 for a finished download and 0 for a failed or
  // refused one.
  struct Fetch {
    std::string id;
    double progress;
    int status;
    int callback_id;
  };
  void uniformFetchEffectListCallback(const std::string& panel,
                                      bool success,
                                      const std::string& result,
                                      int callback_id) override {
    lists.push_back({panel, success, result, callback_id});
  }
  void GetEffectListPathsCallback(const std::string& panel,
                                  const std::string& result,
                                  int callback_id) override {
    // The paths callback carries no success flag; true only fills the member of the shared record.
    paths.push_back({panel, true, result, callback_id});
  }
  void FetchResourceCallback(const std::string&,
                             const std::string& id,
                             double progress,
                             int status,
                             int callback_id) override {
    fetches.push_back({id, progress, status, callback_id});
  }
  std::vector<List> lists;
  std::vector<List> paths;
  std::vector<Fetch> fetches;
};

// Gives a non-null pointer that can be told apart by its number. It must not be dereferenced; the
// fake table only reports the number back, as in "config 1 /models/ 2".
void* Handle(int n) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(n));
}

class EffectClientTest : public ::testing::Test {
 protected:
  // A registry whose client accepted |configuration|.
  EffectPanelRegistry* Registry(const std::string& configuration = "") {
    EffectPanelRegistry* registry = EffectPanelRegistry::Create();
    // The temporary string from Config lives until the end of this whole statement, so its c_str()
    // stays valid throughout InitLookHub.
    registry->InitLookHub(configuration.empty() ? Config(R"("accessKey":"k","host":"h")").c_str()
                                                : configuration.c_str(),
                          Handle(1), Handle(2), "/models/");
    // Kept even when the configuration was refused, so that TearDown retires it and the live count
    // can reach zero.
    registries_.push_back(registry);
    return registry;
  }
  // A configuration of |members| with the test's effect folder.
  std::string Config(const std::string& members) {
    // The comma is added only when there are members: "host":"h" gives
    // {"host":"h","effectDir":"..."}, and no members give an object with effectDir alone.
    return "{" + members + (members.empty() ? "" : ",") + "\"effectDir\":\"" +
           dir_.Path("effects") + "\"}";
  }
  // Retires every registry the test made; a second pass frees those that were busy.
  void TearDown() override {
    for (EffectPanelRegistry* registry : registries_)
      EffectPanelRegistry::Retire(registry);
    // These checks hold only if each request a test started has been answered: a registry with a
    // running request stays in the retired count.
    EXPECT_EQ(EffectPanelRegistry::LiveCount(), 0u);
    EXPECT_EQ(EffectPanelRegistry::RetiredCount(), 0u);
    // Checked after the registries are gone, since a live registry with a client still holds
    // handles of its own.
    EXPECT_EQ(table_.LiveHandles(), 0u);
    EXPECT_EQ(table_.LiveTexts(), 0u);
    EXPECT_EQ(table_.DoubleReleases(), 0);
  }
  // The one list request the client started.
  PendingCall OneCall(const char* what) {
    // Taking the calls also empties the table's list, so each use sees only what was started since
    // the last one. With no call the test fails but goes on with an empty PendingCall instead of
    // reading past the end.
    std::vector<PendingCall> calls = table_.TakeCalls();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.empty() ? "" : calls[0].what, what);
    return calls.empty() ? PendingCall() : calls[0];
  }
  // Answers on another thread, as the platform does.
  template <typename Answer>
  void OnPlatformThread(Answer answer) {
    // The join makes the answer complete before the next line of the test, which therefore needs
    // no waiting and no lock.
    std::thread(answer).join();
  }
  // Keeps the order of the list, so a comparison checks both which effects are there and where
  // they stand.
  std::vector<std::string> WarpIds(const std::list<std::shared_ptr<EffectWarp>>& warps) {
    std::vector<std::string> ids;
    for (const auto& warp : warps)
      ids.push_back(warp->GetId());
    return ids;
  }

  // TearDown runs before the members are destroyed, so the folder and the fake table are still
  // there while the registries are retired.
  testsupport::TempDir dir_;
  FakeTable table_;
  std::vector<EffectPanelRegistry*> registries_;
};

TEST_F(EffectClientTest, ConfigurationIsOnlineOriginWithoutMonitorAndEveryHandleReleased) {
  EffectPanelRegistry* registry =
      Registry(Config(R"("accessKey":"k","host":"https://h","channel":"c","retryCount":3)"));
  ASSERT_TRUE(registry->client());
  const std::vector<std::string> calls = table_.BuilderCalls();
  // Matches a whole recorded call, so a setting with the right key but another value does not
  // count.
  auto has = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  EXPECT_TRUE(has("1371=k"));          // accessKey
  EXPECT_TRUE(has("1390=https://h"));  // hosts
  EXPECT_TRUE(has("1379=c"));          // channel
  EXPECT_TRUE(has("1376=1.0.0"));      // appVersion default
  // The configuration above names neither this value nor the next one; the client supplies them by
  // itself.
  EXPECT_TRUE(has("1397=android"));
  EXPECT_TRUE(has("1381=MI 8"));
  EXPECT_TRUE(has("1380=0"));  // deviceId default
  EXPECT_TRUE(has("1374=0"));  // appID default
  EXPECT_TRUE(has("retryCount=3"));
  EXPECT_TRUE(has("1392=converter"));
  EXPECT_TRUE(has("1394=ONLINE"));
  EXPECT_TRUE(has("1395=ORIGIN"));
  EXPECT_TRUE(has("network"));
  EXPECT_TRUE(has("logger"));
  EXPECT_FALSE(has("monitor"));
  // The folder and both handles arrive as Registry() passed them: handle 1, "/models/", handle 2.
  EXPECT_EQ(table_.AlgorithmInits(), std::vector<std::string>{"config 1 /models/ 2"});
  // Only the configuration and the platform object are held, until the registry goes.
  EXPECT_EQ(table_.LiveHandles(), 2u);
  EXPECT_EQ(table_.LiveTexts(), 0u);
}

// The default configuration has no retryCount. The search is for the bare name, so a call setting
// it to any value, zero included, would fail the test.
TEST_F(EffectClientTest, NoRetryCountSetsNone) {
  ASSERT_TRUE(Registry()->client());
  for (const std::string& call : table_.BuilderCalls())
    EXPECT_EQ(call.find("retryCount"), std::string::npos) << call;
}

TEST_F(EffectClientTest, RefusedConfigurationsBuildNothing) {
  // The cases are text that is no JSON, JSON that is no object, and members of the wrong type: a
  // number or null where text belongs, and text or a fraction where a whole number belongs.
  const char* refused[] = {
      "not json",
      "[1]",
      R"({"host":5})",
      R"({"accessKey":null})",
      R"({"retryCount":"3"})",
      R"({"retryCount":1.5})",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(Registry(text)->client()) << text;
  }
  // Made by hand because Registry() passes both handles. Here the configuration is good and the
  // missing second handle alone causes the refusal.
  EffectPanelRegistry* registry = EffectPanelRegistry::Create();
  registries_.push_back(registry);
  registry->InitLookHub(Config(R"("host":"h")").c_str(), Handle(1), nullptr, "/m/");
  EXPECT_FALSE(registry->client());
  // Refusal comes before the first builder call, so there is no half-built configuration to
  // release.
  EXPECT_TRUE(table_.BuilderCalls().empty());
}

TEST_F(EffectClientTest, ListAnswerKeepsRetiresAndAppendsEffects) {
  EffectPanelRegistry* registry = Registry();
  Answers answers;
  registry->AddPanel("p", &answers);
  EffectPanel* panel = registry->GetPanel("p");
  ASSERT_TRUE(panel);
  // Before the first answer the panel gives empty text, not an empty JSON array.
  EXPECT_EQ(panel->ToJson(), "");

  panel->FetchList(5);
  PendingCall first = OneCall("list");
  EXPECT_EQ(first.panel, "p");
  ObjectPtr a = table_.MakeEffect("a", "ea", "A", {"https://i/a.png"});
  ObjectPtr b = table_.MakeEffect("b", "eb", "B");
  ObjectPtr c = table_.MakeEffect("c", "ec", "C");
  // The saved call is answered later and from another thread, so the test decides what happens
  // between request and answer.
  OnPlatformThread([&] { table_.AnswerList(first, {a, b}); });
  ASSERT_EQ(answers.lists.size(), 1u);
  EXPECT_TRUE(answers.lists[0].success);
  EXPECT_EQ(answers.lists[0].callback_id, 5);
  Json::Value list;
  ASSERT_TRUE(Json::Reader().parse(answers.lists[0].result, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["effect_id"], "a");
  EXPECT_EQ(list[0]["effect_effectid"], "ea");
  EXPECT_EQ(list[0]["effect_name"], "A");
  EXPECT_EQ(list[0]["icon_url_list"][0], "https://i/a.png");

  // a's download runs while the list changes to b, c: a is retired, not dropped.
  EffectWarp* warp_a = panel->FindWarpById("a");
  // Kept so that its address can be compared after the next list: b is in both lists and must not
  // be made anew, or pointers held to it would go stale.
  EffectWarp* warp_b = panel->FindWarpById("b");
  ASSERT_TRUE(warp_a);
  warp_a->SetDelegate(&answers);
  warp_a->Fetch(9);
  PendingCall fetch = OneCall("fetch");
  // Allowed although a's download is running: a busy effect does not make its panel's list busy.
  panel->FetchList(6);
  PendingCall second = OneCall("list");
  OnPlatformThread([&] { table_.AnswerList(second, {b, c}); });
  // From a, b and the new list b, c: b stays, c is appended and a moves to the retired ones
  // because its download runs.
  EXPECT_EQ(WarpIds(panel->warps()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(WarpIds(panel->retired_warps()), std::vector<std::string>{"a"});
  EXPECT_EQ(panel->FindWarpById("b"), warp_b);  // kept its object
  EXPECT_EQ(panel->FindWarpByEffectId("ec")->GetId(), "c");

  // The retired effect still answers its delegate, first with progress and then with the end, both
  // for the download begun as callback 9.
  OnPlatformThread([&] {
    table_.AnswerProgress(fetch, 0.5);
    table_.AnswerFetch(fetch);
  });
  ASSERT_EQ(answers.fetches.size(), 2u);
  EXPECT_EQ(answers.fetches[0].status, 2);
  EXPECT_DOUBLE_EQ(answers.fetches[0].progress, 0.5);
  EXPECT_EQ(answers.fetches[1].status, 1);
  EXPECT_DOUBLE_EQ(answers.fetches[1].progress, 1.0);
  EXPECT_EQ(answers.fetches[1].id, "a");
  EXPECT_EQ(answers.fetches[1].callback_id, 9);
  a.reset();
  b.reset();
  c.reset();
}

// A panel's list fetched again and again while the service's list changes keeps only what
// it needs: an effect that left the list without a download of its own goes at once, and a
// retired one whose download has ended goes with the next list.
TEST_F(EffectClientTest, ListsThatKeepChangingRetireNothingForGood) {
  EffectPanelRegistry* registry = Registry();
  Answers answers;
  registry->AddPanel("p", &answers);
  EffectPanel* panel = registry->GetPanel("p");
  ObjectPtr a = table_.MakeEffect("a", "ea", "A");
  ObjectPtr b = table_.MakeEffect("b", "eb", "B");
  ObjectPtr c = table_.MakeEffect("c", "ec", "C");
  // One full round: request the list, take the single call it started and answer it from another
  // thread.
  auto list = [&](int callback_id, std::vector<ObjectPtr> effects) {
    panel->FetchList(callback_id);
    PendingCall call = OneCall("list");
    OnPlatformThread([&] { table_.AnswerList(call, effects); });
  };
  list(1, {a, b});
  // a's download runs while a leaves the list: it stays retired until the download ends.
  panel->FindWarpById("a")->SetDelegate(&answers);
  panel->FindWarpById("a")->Fetch(9);
  PendingCall fetch = OneCall("fetch");
  list(2, {b, c});
  EXPECT_EQ(WarpIds(panel->retired_warps()), std::vector<std::string>{"a"});
  OnPlatformThread([&] { table_.AnswerFetch(fetch); });
  // Even rounds give a, c and odd ones a, b, so b and c keep leaving without a download. The last
  // round is 49, which is odd, so the final list is a, b.
  for (int i = 0; i < 50; ++i)
    list(10 + i, i % 2 ? std::vector<ObjectPtr>{a, b} : std::vector<ObjectPtr>{a, c});
  EXPECT_TRUE(panel->retired_warps().empty());
  EXPECT_EQ(WarpIds(panel->warps()), (std::vector<std::string>{"a", "b"}));
  // Two lists before the loop and 50 in it, each answered exactly once.
  EXPECT_EQ(answers.lists.size(), 52u);
  a.reset();
  b.reset();
  c.reset();
}

// Four ids go in and three members come out: the empty id is skipped, while an unknown one and one
// that is not ready both read "nonexistent".
TEST_F(EffectClientTest, PathsOfThreeIdsGiveTwoMembers) {
  EffectPanelRegistry* registry = Registry();
  Answers answers;
  registry->AddPanel("p", &answers);
  EffectPanel* panel = registry->GetPanel("p");
  panel->FetchList(1);
  ObjectPtr ready = table_.MakeEffect("r", "er", "R");
  // Only this flag separates the two effects: both have an unzip path, but the path of one that is
  // not ready must not be given out.
  ready->ready = true;
  ready->texts["unzipPath"] = "/cache/effects/r";
  ObjectPtr waiting = table_.MakeEffect("w", "ew", "W");
  waiting->texts["unzipPath"] = "/cache/effects/w";
  PendingCall call = OneCall("list");
  table_.AnswerList(call, {ready, waiting});

  panel->GetEffectListPaths("p", {"", "r", "unknown", "w"}, 4);
  ASSERT_EQ(answers.paths.size(), 1u);
  Json::Value paths;
  ASSERT_TRUE(Json::Reader().parse(answers.paths[0].result, paths));
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths["r"], "/cache/effects/r");
  EXPECT_EQ(paths["unknown"], "nonexistent");
  EXPECT_EQ(paths["w"], "nonexistent");  // not ready
  EXPECT_EQ(answers.paths[0].callback_id, 4);
  // Asked by effect id, the answer is keyed by that same text: "er" leads to the path of the
  // effect whose id is "r".
  panel->GetEffectListPathsByEffectId("p", {"er", ""}, 5);
  ASSERT_TRUE(Json::Reader().parse(answers.paths[1].result, paths));
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths["er"], "/cache/effects/r");
}

TEST_F(EffectClientTest, RequestWhileOneRunsIsRefusedAndTheFirstStillAnswers) {
  EffectPanelRegistry* registry = Registry();
  Answers answers;
  registry->AddPanel("p", &answers);
  EffectPanel* panel = registry->GetPanel("p");
  panel->FetchList(1);
  PendingCall first = OneCall("list");
  // A refused request is answered at once, as a failure under its own callback id, so its caller
  // is not left waiting.
  panel->FetchList(2);
  panel->FetchList(3);  // still refused: the refusal did not free the panel
  // Neither refused request reached the platform.
  EXPECT_TRUE(table_.TakeCalls().empty());
  ASSERT_EQ(answers.lists.size(), 2u);
  EXPECT_FALSE(answers.lists[0].success);
  EXPECT_EQ(answers.lists[0].callback_id, 2);
  EXPECT_EQ(answers.lists[1].callback_id, 3);
  ObjectPtr a = table_.MakeEffect("a", "ea", "A");
  // The first request is answered last, so callback 1 is the third record, after the refusals of 2
  // and 3.
  table_.AnswerList(first, {a});
  ASSERT_EQ(answers.lists.size(), 3u);
  EXPECT_TRUE(answers.lists[2].success);
  EXPECT_EQ(answers.lists[2].callback_id, 1);

  // The same for an effect's download.
  EffectWarp* warp = panel->FindWarpById("a");
  warp->SetDelegate(&answers);
  warp->Fetch(7);
  PendingCall fetch = OneCall("fetch");
  // Refused while 7 runs: status 0 comes at once for 8, and the running download is left alone.
  warp->Fetch(8);
  EXPECT_TRUE(table_.TakeCalls().empty());
  ASSERT_EQ(answers.fetches.size(), 1u);
  EXPECT_EQ(answers.fetches[0].status, 0);
  EXPECT_EQ(answers.fetches[0].callback_id, 8);
  // A failed download also gives status 0, so only the callback id tells it from the refusal
  // before it. It ends the fetching state as well.
  table_.AnswerFailure(fetch);
  ASSERT_EQ(answers.fetches.size(), 2u);
  EXPECT_EQ(answers.fetches[1].status, 0);
  EXPECT_EQ(answers.fetches[1].callback_id, 7);
  EXPECT_FALSE(warp->IsFetching());
}

TEST_F(EffectClientTest, RetiringWhileAListAndAFetchRunReachesNoDelegate) {
  EffectPanelRegistry* registry = Registry();
  // On the heap so that it can be destroyed in the middle of the test, before the platform
  // answers.
  auto answers = std::make_unique<Answers>();
  registry->AddPanel("p", answers.get());
  registry->AddPanel("q", answers.get());
  EffectPanel* p = registry->GetPanel("p");
  p->FetchList(1);
  ObjectPtr a = table_.MakeEffect("a", "ea", "A");
  table_.AnswerList(OneCall("list"), {a});
  p->FindWarpById("a")->SetDelegate(answers.get());
  p->FindWarpById("a")->Fetch(2);
  PendingCall fetch = OneCall("fetch");
  // A second panel keeps a list request running beside the download on the first one.
  registry->GetPanel("q")->FetchList(3);
  PendingCall list = OneCall("list");

  EffectPanelRegistry::Retire(registry);
  // The count is of registries, not requests: two running requests keep one registry.
  EXPECT_EQ(EffectPanelRegistry::RetiredCount(), 1u);  // both requests still run
  answers.reset();                                     // the owner is gone
  // The late answers must be accepted without calling the destroyed delegate.
  OnPlatformThread([&] {
    table_.AnswerProgress(fetch, 0.25);
    table_.AnswerFetch(fetch);
    table_.AnswerList(list, {table_.MakeEffect("b", "eb", "B")});
  });
  // A later retirement frees it.
  EffectPanelRegistry::Retire(EffectPanelRegistry::Create());
  EXPECT_EQ(EffectPanelRegistry::RetiredCount(), 0u);
  // The registry is already freed, so TearDown must not retire it again.
  registries_.clear();
}

TEST_F(EffectClientTest, PanelsNeedAClientAndAreAddedOnce) {
  EffectPanelRegistry* bare = EffectPanelRegistry::Create();
  registries_.push_back(bare);
  Answers answers;
  // Without a client the request to add a panel is ignored; nothing is kept for later.
  bare->AddPanel("p", &answers);
  EXPECT_FALSE(bare->HasPanel("p"));
  EffectPanelRegistry* registry = Registry();
  registry->AddPanel("p", &answers);
  EffectPanel* first = registry->GetPanel("p");
  // Adding the same name again changes nothing: the panel keeps its object and its first delegate,
  // even though null is passed here.
  registry->AddPanel("p", nullptr);
  EXPECT_EQ(registry->GetPanel("p"), first);
  EXPECT_EQ(first->delegate(), &answers);
}

TEST_F(EffectClientTest, PlatformLogLinesNameAMissingTag) {
  std::vector<std::string> lines;
  SetLookHubLogSink([&](const std::string& line) { lines.push_back(line); });
  // A null tag is replaced by "empty tag". Tag and message are joined with nothing between them;
  // the space in the second line comes from its message.
  OnLookHubLog(nullptr, "message");
  OnLookHubLog("LHVN.-x", " ok");
  // The sink holds a reference to the local vector, so it must be removed before the test ends.
  SetLookHubLogSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"LookHub: empty tagmessage", "LookHub: LHVN.-x ok"}));
}

// The network function against a loopback server.
class NetworkTest : public EffectClientTest {
 protected:
  void SetUp() override {
    server_.SetHandler([](const testsupport::RecordedRequest&) {
      testsupport::Reply reply;
      reply.body = "{\"status_code\":0}";
      return reply;
    });
    ASSERT_TRUE(server_.Start());
    // Plain HTTP is accepted only for the host named here, and the loopback server speaks plain
    // HTTP.
    girder::SetTlsInsecureHost("127.0.0.1");
  }
  void TearDown() override {
    // The setting is not part of the fixture and would outlast the test, so it is undone here,
    // before the base's checks.
    girder::SetTlsInsecureHost("");
    EffectClientTest::TearDown();
  }
  // Returns the bytes taken. Reporting all of them lets the transfer go on; a smaller number ends
  // it.
  static uint32_t Body(const void* data, uint32_t size, uint32_t count, void* context) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size * count);
    return size * count;
  }
  static void Error(const char* message, void* context) {
    *static_cast<std::string*>(context) = message;
  }
  // Runs one request through the network function, collecting the body and the error text. The
  // request handle is released here, as TearDown expects no live ones.
  int32_t Fetch(const std::string& url,
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    void* request = table_.Handle(table_.MakeRequest(url, headers));
    const int32_t status = fetchFromNetwork(request, &Body, &body_, &Error, &error_);
    table_.Release(request);
    return status;
  }
  testsupport::LoopbackHttpServer server_;
  std::string body_;
  std::string error_;
};

TEST_F(NetworkTest, EscapesTheUrlMasksTheKeyAndSendsHeaders) {
  // The function prints the URL to standard output, so the output is captured to see what would
  // land in a log.
  testing::internal::CaptureStdout();
  const int32_t status =
      Fetch(server_.Url("/effect/api/v3/effects?access_key=secret&panel=a b\"c"), {{"X-T", "1"}});
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body_, "{\"status_code\":0}");
  ASSERT_EQ(server_.Requests().size(), 1u);
  const testsupport::RecordedRequest request = server_.Requests()[0];
  // The server gets the real key and the escaped panel: the space becomes %20 and the quote %22.
  // Only the printed URL is masked.
  EXPECT_EQ(request.query, "access_key=secret&panel=a%20b%22c");
  EXPECT_EQ(request.Header("X-T"), "1");
  EXPECT_EQ(request.method, "GET");
  EXPECT_NE(printed.find("fetchFromNetwork url: "), std::string::npos);
  EXPECT_NE(printed.find("access_key=***&panel=a%20b%22c"), std::string::npos) << printed;
  // Searched for in the whole output, so the key may not appear in any other line either.
  EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
}

TEST_F(NetworkTest, PlainHttpToAnotherHostIsRefused) {
  // The exception now names another host, so the loopback address falls under the general rule
  // against plain HTTP.
  girder::SetTlsInsecureHost("other.example");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Fetch(server_.Url("/effect/api/v3/effects")), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(error_.empty());
  // Refused before connecting, not after an answer: the server has seen no request.
  EXPECT_TRUE(server_.Requests().empty());
  // A scheme other than HTTP is refused as well, even without a server behind it.
  EXPECT_EQ(Fetch("ftp://127.0.0.1/x"), 0);
}

TEST_F(NetworkTest, NoAnswerGivesStatusZeroAndTheError) {
  server_.SetHandler([](const testsupport::RecordedRequest&) {
    testsupport::Reply reply;
    // The server closes the connection without sending an answer, so there is no HTTP status to
    // pass on.
    reply.close = true;
    return reply;
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Fetch(server_.Url("/x")), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(error_.empty());
  EXPECT_NE(printed.find("curl error: "), std::string::npos);
}

// A body that ends short of its announced length is no whole answer: no 200 reaches the
// platform, whose downloads take a 200 as the whole resource.
TEST_F(NetworkTest, BodyCutShortGivesStatusZeroAndTheError) {
  server_.SetHandler([](const testsupport::RecordedRequest&) {
    testsupport::Reply reply;
    // Four pieces are announced and the connection is cut after one, so three are missing.
    reply.generated_size = 4 * testsupport::Reply::kPieceBytes;
    reply.cut_after = testsupport::Reply::kPieceBytes;
    return reply;
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Fetch(server_.Url("/x")), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(error_.empty());
}

// A platform body function that takes nothing more (its buffer is full) ends the transfer: an
// body too large for it is not read to its end, and the call is a failure, not a 200 with
// pieces missing.
TEST_F(NetworkTest, BodyFunctionTakingNothingEndsTheTransfer) {
  server_.SetHandler([](const testsupport::RecordedRequest&) {
    testsupport::Reply reply;
    // A chunked answer announces no length, so the function cannot know in advance that the body
    // is too large for the sink.
    reply.chunked = true;
    reply.generated_size = 64 * testsupport::Reply::kPieceBytes;
    return reply;
  });
  struct Sink {
    // Room for 2 of the 64 pieces, so the refusal comes early in the transfer.
    size_t room = 2 * testsupport::Reply::kPieceBytes;
    size_t taken = 0;
    int refused = 0;
  } sink;
  // It captures nothing, so it converts to the plain function pointer the call needs; the sink
  // travels through the context.
  auto body = [](const void*, uint32_t size, uint32_t count, void* context) -> uint32_t {
    auto* s = static_cast<Sink*>(context);
    const size_t bytes = size_t{size} * count;
    // Data that would pass the limit is refused whole: returning 0 says that nothing was taken.
    if (s->taken + bytes > s->room) {
      ++s->refused;
      return 0;
    }
    s->taken += bytes;
    return size * count;
  };
  // Built by hand because Fetch() uses the fixture's own body function, which takes everything.
  void* request = table_.Handle(table_.MakeRequest(server_.Url("/x"), {}));
  testing::internal::CaptureStdout();
  const int32_t status = fetchFromNetwork(request, body, &sink, &Error, &error_);
  testing::internal::GetCapturedStdout();
  table_.Release(request);
  EXPECT_EQ(status, 0);
  // One refusal is enough: the body function is not called again after it.
  EXPECT_EQ(sink.refused, 1);
  EXPECT_FALSE(error_.empty());
}

// The key is masked only as a whole parameter name in the query. A longer name that ends in it and
// the same text in the path stay as they are, and the parameters after it are kept.
TEST(LookHubUrlTest, MaskAndEscapeTable) {
  struct Case {
    const char* url;
    const char* masked;
  } cases[] = {
      {"https://h/p?access_key=abc", "https://h/p?access_key=***"},
      {"https://h/p?a=1&access_key=abc&b=2", "https://h/p?a=1&access_key=***&b=2"},
      {"https://h/p?my_access_key=abc", "https://h/p?my_access_key=abc"},
      {"https://h/access_key=abc", "https://h/access_key=abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskLookHubUrl(c.url), c.masked) << c.url;
  EXPECT_EQ(EscapeLookHubUrl("a b\"c d"), "a%20b%22c%20d");
}

}  // namespace

namespace {

// A wrapper without an engine whose effect handles and resource finder the test sees.
class HandleWrapper : public VelaWrapperBase {
 public:
  // With handles the wrapper passes for one with a working effect interface; without them it falls
  // back on the base, which has no engine to ask.
  explicit HandleWrapper(bool handles) : handles_(handles) {}
  void setListener(velartc::IVideoFrameObserver*,
                   velartc::IAudioFrameObserver*,
                   velartc::IVelaRtcEngineEventHandler*) override {}
  int initialize(std::string) override { return 0; }
  int release() override { return 0; }
  int joinChannel() override { return -1; }
  int leaveChannel() override { return -1; }
  void getEffectHandles(void** first, void** second) override {
    if (handles_) {
      *first = Handle(1);
      *second = Handle(2);
    } else {
      // The base leaves both outputs untouched here, so InitLookHub sees the nulls it started
      // with.
      VelaWrapperBase::getEffectHandles(first, second);
    }
  }
  // Records the pair instead of passing it on, since there is no engine to take it; each entry
  // stands for one time the finder was given.
  void setResourceFinder(velartc::ResourceFinder finder,
                         velartc::ResourceFinderReleaser releaser) override {
    finders.emplace_back(reinterpret_cast<void*>(finder), reinterpret_cast<void*>(releaser));
  }
  std::vector<std::pair<void*, void*>> finders;

 private:
  bool handles_;
};

using WrapperEffectsTest = EffectClientTest;

TEST_F(WrapperEffectsTest, InitLookHubOnceWithTheEngineHandlesAndTheResourceFinder) {
  HandleWrapper wrapper(true);
  // A refused configuration leaves no registry; a later one may still succeed.
  wrapper.InitLookHub(Config(R"("host":5)").c_str());
  EXPECT_FALSE(wrapper.effect_registry());
  EXPECT_TRUE(wrapper.finders.empty());
  // Accepted because the refused attempt stored no registry; a stored one would have made this
  // call return at once.
  wrapper.InitLookHub(Config(R"("host":"https://h")").c_str());
  EffectPanelRegistry* registry = wrapper.effect_registry();
  ASSERT_TRUE(registry);
  ASSERT_EQ(wrapper.finders.size(), 1u);
  EXPECT_EQ(wrapper.finders[0].first, FakeTable::FinderAddress(LookHubTable::kResourceFinder));
  EXPECT_EQ(wrapper.finders[0].second,
            FakeTable::FinderAddress(LookHubTable::kResourceFinderReleaser));
  // Only the accepted configuration got as far as the algorithm setup.
  EXPECT_EQ(table_.AlgorithmInits().size(), 1u);
  // The folder ends in /hand_model/ and is followed by the second handle; the part before it
  // depends on where the test program lies.
  EXPECT_NE(table_.AlgorithmInits()[0].find("/hand_model/ 2"), std::string::npos);
  wrapper.InitLookHub(Config(R"("host":"https://other")").c_str());
  // A second configuration is ignored while a registry exists: same registry, and no further
  // finder given.
  EXPECT_EQ(wrapper.effect_registry(), registry);
  EXPECT_EQ(wrapper.finders.size(), 1u);
  EXPECT_FLOAT_EQ(wrapper.getNodeValue("n", "k"), -1.0f);
  // The panel is made on the first list request only.
  wrapper.FetchEffectResource("p", "a", 1);
  EXPECT_FALSE(registry->HasPanel("p"));
  wrapper.uniformFetchEffectList("p", 1);
  EXPECT_TRUE(registry->HasPanel("p"));
  // Ends the list request, so that the registry is idle when it is retired below.
  table_.AnswerFailure(OneCall("list"));
  // Delegates other than the stored ones still retire the registry.
  wrapper.removeEffectDelegates(nullptr, nullptr);
  EXPECT_FALSE(wrapper.effect_registry());
}

TEST_F(WrapperEffectsTest, NoEngineMakesNoRegistry) {
  HandleWrapper wrapper(false);
  // The configuration is good; the missing handles alone stop it, before a registry is created.
  wrapper.InitLookHub(Config(R"("host":"https://h")").c_str());
  EXPECT_FALSE(wrapper.effect_registry());
  EXPECT_TRUE(wrapper.finders.empty());
  // Without a registry the sticker call gives -1 and the list request is dropped before it reaches
  // the platform.
  EXPECT_EQ(wrapper.infoStickerAdd("p", "e", 0), -1);
  wrapper.uniformFetchEffectList("p", 1);
  EXPECT_TRUE(table_.TakeCalls().empty());
}

}  // namespace
