// The update driver: which commands it accepts in which state, the version check against
// the loopback update service, and the agent's events from the scripted update worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/browser/tests/update_test_env.h"
#include "ceflib/common/browser/update/update_driver.h"
#include "ceflib/common/browser/update/update_version_info.h"

namespace {

using Calls = std::vector<std::string>;

// Runs one driver through a table of commands and compares what each step logs. The rows build on
// one another: the state a row leaves behind is what the next row's command is judged against, so
// rows can't be moved or dropped alone.
TEST_F(UpdateTest, CommandsFollowTheDriverState) {
  // The callback outlives the driver, whose worker may still be calling it.
  RecordingUpdateCallback callback;
  UpdateDriver driver;
  // The label in what is more than failure text: the loop below picks out "release with work
  // queued" by it, so renaming that row would silently skip its order check.
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> logged;  // lines logged by this step, in order (after waiting)
  };
  const std::vector<Step> steps = {
      {"check before init", [&] { driver.check_updates(true); }, {"check_updates: not inited"}},
      {"download before init",
       [&] { driver.start_download(); },
       {"start_download: update not inited"}},
      {"start before init",
       [&] { driver.start_update(false); },
       {"start_update: update not inited"}},
      {"release before init", [&] { driver.UnInit(); }, {}},
      {"init", [&] { driver.Init(&callback); }, {"AutoUpdate init"}},
      {"second init", [&] { driver.Init(nullptr); }, {}},
      {"install before start",
       [&] { driver.start_install(); },
       {"start_install: update not inited"}},
      {"exit before start", [&] { driver.exit_update(); }, {"exit_update: update not inited"}},
      // No version found yet: the agent refuses the configuration.
      {"start", [&] { driver.start_update(false); }, {"_helper inited", "_initsdk fail,error:-1"}},
      {"start again", [&] { driver.start_update(true); }, {"_helper has inited,return"}},
      {"download", [&] { driver.start_download(); }, {"EVENT_START_DOWNLOAD error:-10"}},
      {"stop while nothing downloads", [&] { driver.stop_download(); }, {}},
      {"exit", [&] { driver.exit_update(); }, {"EVENT_APP_EXIT: error:-10"}},
      // Queued commands all run, then the release; the call returns after the worker ended.
      {"release with work queued",
       [&] {
         driver.start_install();
         driver.start_install_no_run();
         driver.start_install_then_run();
         driver.UnInit();
       },
       {"AutoUpdate uninit", "EVENT_INSTALL: error:-10", "EVENT_INSTALL_NO_RUN: error:-10",
        "EVENT_INSTALL_THEN_RUN: error:-10"}},
      // Without ReInit the new worker ends at once: accepted commands wait for the next
      // worker.
      {"init without reinit",
       [&] {
         driver.Init(&callback);
         // Waiting for the worker to end first makes the count below exact, since no worker is
         // left to take the download off the queue. A failed ASSERT_TRUE here leaves only this
         // lambda, and the step loop goes on.
         ASSERT_TRUE(PollUntil([&] { return !driver.IsWorkerRunning(); }, kUpdateWaitMs));
         driver.start_download();
         EXPECT_EQ(driver.PendingTaskCount(), 1u);
       },
       {"AutoUpdate init"}},
      {"release again", [&] { driver.UnInit(); }, {"AutoUpdate uninit"}},
      {"reinit and start",
       [&] {
         // This step calls no start_download, yet a download line is expected: it comes from the
         // command queued two rows earlier, which outlives the release in between and runs once
         // ReInit lets the new worker stay.
         driver.ReInit();
         driver.Init(&callback);
         driver.start_update(false);
       },
       {"AutoUpdate init", "_helper inited", "EVENT_START_DOWNLOAD error:-100",
        "_initsdk fail,error:-1"}},
  };
  for (const Step& step : steps) {
    // The mark is taken before the step runs, because lines repeat between steps. "AutoUpdate
    // init" is expected in three rows, and without the mark an old one would satisfy the wait at
    // once.
    const size_t from = LogSize();
    step.run();
    // The worker logs on its own thread, so the expected lines are awaited one by one before the
    // whole list is read and compared.
    for (const std::string& line : step.logged)
      ASSERT_TRUE(WaitLogged(line, kUpdateWaitMs, from)) << step.what << ": " << line;
    std::vector<std::string> got;
    for (const std::string& line : LogLines(from)) {
      // The driver's prefix is 12 characters with its space, so "PatchRunner AutoUpdate init"
      // becomes "AutoUpdate init". The initstr line is left out, so the rows don't list it.
      if (line.rfind("PatchRunner ", 0) == 0 && line.rfind("PatchRunner initstr:", 0) != 0)
        got.push_back(line.substr(12));
    }
    // The worker's lines and the caller's may interleave; each step's lines are compared
    // as a set, the order of the queued work below.
    std::vector<std::string> want = step.logged;
    // Sorting keeps duplicates, so a line logged twice where the row lists it once still fails the
    // comparison.
    std::sort(want.begin(), want.end());
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, want) << step.what;
    if (step.what == std::string("release with work queued")) {
      // The release line may land anywhere among the install lines. With it removed, what remains
      // must be in the order the commands were queued.
      got.erase(std::remove(got.begin(), got.end(), "AutoUpdate uninit"), got.end());
      EXPECT_EQ(got, (std::vector<std::string>{"EVENT_INSTALL: error:-10",
                                               "EVENT_INSTALL_NO_RUN: error:-10",
                                               "EVENT_INSTALL_THEN_RUN: error:-10"}));
    }
  }
  // The worker reports a failed start after logging it.
  ASSERT_TRUE(callback.WaitForCount(2, kUpdateWaitMs));
  // One error stems from the "start" row and one from "reinit and start". The first also shows
  // that the second Init, called with nullptr before that start, did not replace the callback.
  EXPECT_EQ(callback.Calls(), (Calls{"onUpdateError(init update worker error)",
                                     "onUpdateError(init update worker error)"}));
  EXPECT_FALSE(driver.IsDownloading() || driver.IsInstalling() || driver.IsChecking());
}

// Sends one check per row and compares the callback, the log and the strategy the driver keeps.
// The accepted offers show how the flags combine: force alone gives silent, force with
// pre-download silent_icon, pre-download alone force, and neither promot.
TEST_F(UpdateTest, VersionCheckReadsTheServiceReply) {
  RecordingUpdateCallback callback;
  UpdateDriver driver;
  driver.Init(&callback);
  const std::string http_offer =
      OfferReply("\"force_update\":0", server_.Url("/p.zip"), std::string(32, 'b'));
  // Row order matters for kept_offer. Refused replies leave the previous offer in place: "md5 not
  // a digest" carries force_update 1, which would read as silent, but the strategy stays at the
  // promot of the last accepted row.
  struct Case {
    const char* what;
    std::string version;
    std::string reply;
    Calls calls;
    std::string log;         // the check's last log line
    std::string kept_offer;  // version_info.strategy afterwards
  } cases[] = {
      {"latest",
       "3.3.0",
       "{\"code\":0,\"message\":\"m\",\"data\":{}}",
       {"onVersionLatest(1|3.3.0|)"},
       "check_updates:version latest",
       ""},
      {"force only",
       "3.3.0",
       OfferReply("\"force_update\":1"),
       {"onNewVersion(3.4.0|notes|silent)"},
       "check_updates:new version available3.4.0",
       "silent"},
      {"force and pre-download",
       "3.3.0",
       OfferReply("\"force_update\":1,\"pre_download\":1"),
       {"onNewVersion(3.4.0|notes|silent_icon)"},
       "check_updates:new version available3.4.0",
       "silent_icon"},
      {"pre-download only",
       "3.3.0",
       OfferReply("\"force_update\":0,\"pre_download\":1"),
       {"onNewVersion(3.4.0|notes|force)"},
       "check_updates:new version available3.4.0",
       "force"},
      {"true reads as 0",
       "3.3.0",
       OfferReply("\"force_update\":true"),
       {"onNewVersion(3.4.0|notes|promot)"},
       "check_updates:new version available3.4.0",
       "promot"},
      {"plain http to the test host",
       "3.3.0",
       http_offer,
       {"onNewVersion(3.4.0|notes|promot)"},
       "check_updates:new version available3.4.0",
       "promot"},
      {"no md5",
       "3.3.0",
       "{\"code\":0,\"message\":\"\",\"data\":{\"tip_version_name\":\"3.4.0\",\"whats_new\":\"\","
       "\"force_update\":0,\"download_url\":\"https://u.example/p.zip\"}}",
       {},
       "",
       "promot"},
      {"md5 not a digest",
       "3.3.0",
       OfferReply("\"force_update\":1", "https://u.example/p.zip", "xyz"),
       {},
       "",
       "promot"},
      {"plain http elsewhere",
       "3.3.0",
       OfferReply("\"force_update\":1", "http://u.example/p.zip"),
       {},
       "",
       "promot"},
      {"code 1",
       "3.3.0",
       OfferReply("\"force_update\":1", "https://u.example/p.zip", std::string(32, 'c'), 1),
       {},
       "",
       "promot"},
      {"not json",
       "3.3.0",
       "<html>",
       {},
       "check_updates:response json parse error:<html>",
       "promot"},
  };
  for (const Case& c : cases) {
    WriteConfig(c.version);
    SetCheckReply(c.reply);
    callback.Clear();
    const size_t from = LogSize();
    // The server counts requests over the whole test, so the wait below asks for one more than
    // were there before this row's check.
    const size_t requests = server_.RequestCount();
    driver.check_updates(true);
    // The request has to be seen before IsChecking is polled further down. Otherwise that poll
    // could pass merely because the check had not begun.
    ASSERT_TRUE(server_.WaitForRequests(requests + 1, kUpdateWaitMs)) << c.what;
    std::string log = c.log;
    // A row with neither calls nor a log line stands for a refused reply, which is logged with its
    // full body, so the expected line is built from the reply. "code 1" is excepted and no log
    // line is awaited for it.
    if (log.empty() && c.calls.empty() && c.what != std::string("code 1"))
      log = "check_updates:response json parse error:" + c.reply;
    if (!log.empty()) {
      EXPECT_TRUE(WaitLogged(log, kUpdateWaitMs, from)) << c.what;
    }
    // The calls are compared only after the check has ended. For refused replies the expected list
    // is empty, and reading it earlier would prove nothing.
    ASSERT_TRUE(PollUntil([&] { return !driver.IsChecking(); }, kUpdateWaitMs)) << c.what;
    EXPECT_EQ(callback.Calls(), c.calls) << c.what;
    EXPECT_EQ(driver.GetVersionInfo().strategy, c.kept_offer) << c.what;
  }
  driver.UnInit();
}

TEST_F(UpdateTest, VersionCodeAndRequest) {
  RecordingUpdateCallback callback;
  UpdateDriver driver;
  driver.Init(&callback);
  SetCheckReply("{\"code\":0,\"message\":\"\",\"data\":{}}");

  // Fewer than three parts: nothing is asked.
  WriteConfig("3.3");
  size_t from = LogSize();
  driver.check_updates(false);
  ASSERT_TRUE(WaitLogged("check_updates: version format error size", kUpdateWaitMs, from));
  // The format error has been logged by now, so the count shows that the check ended without
  // reaching the server. It also makes the next check's request the one at index 0.
  EXPECT_EQ(server_.RequestCount(), 0u);

  // A fourth part is ignored.
  WriteConfig("3.3.0.7");
  driver.check_updates(false);
  ASSERT_TRUE(callback.WaitForCount(1, kUpdateWaitMs));
  EXPECT_EQ(callback.Calls(), (Calls{"onVersionLatest(0|3.3.0.7|)"}));
  const testsupport::RecordedRequest request = server_.Requests().at(0);
  EXPECT_EQ(request.path, "/check_version/v6/");
  EXPECT_EQ(request.Header("User-Agent"), "app_updater_2.0");
  const std::string query = request.query;
  // The query is compared in pieces because the device_id and ts values are not known to the test.
  // The aid of 77 comes from the updateinfo member that WriteConfig puts into config.json.
  const std::string expected_start = "version_code=330&device_id=";
  EXPECT_EQ(query.rfind(expected_start, 0), 0u) << query;
  const size_t middle = query.find("&update_version_code=33000&aid=77&device_platform=windows&ts=");
  EXPECT_NE(middle, std::string::npos) << query;
  EXPECT_NE(query.find("&os_version="), std::string::npos) << query;

  // A failed transfer only logs.
  SetCheckReply("busy", 503);
  // The onVersionLatest call from the previous check must go, or the empty list expected below
  // would fail.
  callback.Clear();
  from = LogSize();
  driver.check_updates(false);
  EXPECT_TRUE(WaitLogged("check_updates: http error: rst=0httpcode=503", kUpdateWaitMs, from));
  EXPECT_TRUE(callback.Calls().empty());
  driver.UnInit();
}

// Exercises the parser and the offer rules directly, with no driver or server.
TEST(UpdateVersionInfoTest, ParsingAndOffers) {
  UpdateVersionInfo info;
  EXPECT_FALSE(update::ParseVersionReply("", &info));
  EXPECT_FALSE(update::ParseVersionReply("[]", &info));
  // A reply without message is refused even though its code and data are in order; the next line
  // does the same for data that is an array instead of an object.
  EXPECT_FALSE(update::ParseVersionReply("{\"code\":0,\"data\":{}}", &info));
  EXPECT_FALSE(update::ParseVersionReply("{\"code\":0,\"message\":\"\",\"data\":[]}", &info));
  // The comma after the data object is tolerated by the parser, and a data object without members
  // means that the version is the latest.
  ASSERT_TRUE(update::ParseVersionReply("{\"code\":0,\"message\":\"m\",\"data\":{},}", &info));
  EXPECT_TRUE(info.latest);
  // An offer needs a digest of 32 hex digits in either case, so 31 digits or a trailing g fail.
  // The scheme may be in capitals, but a host is required. Plain http passes only when the whole
  // host equals the one given: the row with user@ merely begins with that address and is refused.
  struct Case {
    std::string url;
    std::string md5;
    bool accepted;
  } cases[] = {
      {"https://u.example/p.zip", "0123456789abcdef0123456789ABCDEF", true},
      {"HTTPS://u.example/p.zip", std::string(32, 'f'), true},
      {"https:///p.zip", std::string(32, 'f'), false},
      {"http://127.0.0.1:8080/p.zip", std::string(32, 'f'), true},
      {"http://user@127.0.0.1.evil.example/p.zip", std::string(32, 'f'), false},
      {"file:///etc/passwd", std::string(32, 'f'), false},
      {"https://u.example/p.zip", std::string(31, 'f'), false},
      {"https://u.example/p.zip", std::string(31, 'f') + "g", false},
  };
  for (const Case& c : cases) {
    info.download_url = c.url;
    info.md5 = c.md5;
    EXPECT_EQ(update::IsAcceptableOffer(info, "127.0.0.1"), c.accepted) << c.url << " " << c.md5;
  }
  info.download_url = "http://127.0.0.1/p.zip";
  // The digest is well formed, so the refusal can only come from the URL and the host passed with
  // it.
  info.md5 = std::string(32, 'f');
  EXPECT_FALSE(update::IsAcceptableOffer(info, ""));
}

TEST_F(UpdateTest, AgentEventsFromTheWorkerReachTheCallback) {
  RecordingUpdateCallback callback;
  UpdateDriver driver;
  driver.Init(&callback);
  // The agent needs a found version before it accepts its configuration, so an offer is fetched
  // first. Its callback is then cleared to leave only the scripted events.
  SetCheckReply(OfferReply("\"force_update\":0"));
  driver.check_updates(false);
  ASSERT_TRUE(callback.WaitForCount(1, kUpdateWaitMs));
  callback.Clear();
  const std::string first_identity = driver.GetIdentity();

  // The script must be in the environment before start_update launches the worker. Its eleven
  // events give nine callbacks: code 9 carries text that is not JSON and code 15 is a log message,
  // so both end in the log only.
  env_.Set(
      "PATCHRUNNER_SCRIPT",
      "[{\"code\":18},"
      "{\"code\":8,\"text\":\"{\\\"total\\\":\\\"1000\\\",\\\"now\\\":\\\"10\\\","
      "\\\"speed\\\":\\\"5\\\"}\"},"
      "{\"code\":8,\"text\":\"{\\\"total\\\":1000,\\\"now\\\":10,\\\"speed\\\":5}\"},"
      "{\"code\":10,\"text\":\"{\\\"step\\\":\\\"40\\\"}\"},"
      "{\"code\":9,\"text\":\"not json\"},"
      "{\"code\":11,\"text\":\"{\\\"result\\\":\\\"FAILED\\\",\\\"msg\\\":\\\"disk full\\\"}\"},"
      "{\"code\":17,\"text\":\"boom\"},"
      "{\"code\":15,\"text\":\"worker says hi\"},"
      "{\"code\":12},{\"code\":13},{\"code\":16}]");
  const size_t from = LogSize();
  driver.start_update(true);
  // The calls keep the script's order. The two code 8 events differ only in their number format:
  // quoted numbers arrive as 1000,10,5, bare ones as 0,0,0.
  const Calls expected = {"onWorkerInited()",
                          "onDownloadProgress(1000,10,5)",
                          "onDownloadProgress(0,0,0)",
                          "onInstallProgress(40)",
                          "onInstallResult(FAILED|disk full)",
                          "onUpdateError(boom)",
                          "onExitApp(1,0)",
                          "onExitApp(0,1)",
                          "onExitApp(0,0)"};
  ASSERT_TRUE(callback.WaitForCount(expected.size(), kUpdateWaitMs));
  EXPECT_EQ(callback.Calls(), expected);
  // These lines are looked up without waiting, since their events precede the exit events whose
  // callbacks have already arrived.
  EXPECT_TRUE(Logged("OnDownloadResult json parse error:not json", from));
  EXPECT_TRUE(Logged("EVENT_SDK_LOG:worker says hi", from));
  EXPECT_TRUE(Logged("OnInstallResult:FAILED msg:disk full", from));
  // Every agent start takes a fresh identity.
  EXPECT_NE(driver.GetIdentity(), first_identity);
  // Only the start of the identity is fixed, namely the app name from config.json; the instance
  // name is compared whole.
  EXPECT_EQ(driver.GetIdentity().rfind("Tutorly_Vararor", 0), 0u);
  EXPECT_EQ(driver.GetInstanceName(), "Tutorly_Vararor.{28B8E400-3BCC-49CA-AE0E-52E7EB310482}");
  driver.exit_update();
  driver.UnInit();
}

// Feeds events straight into the driver on the test's own thread, so the results can be read
// without waiting.
TEST_F(UpdateTest, EventsWithoutCallbackAndUnknownCodes) {
  RecordingUpdateCallback callback;
  UpdateDriver driver;
  driver.Init(nullptr);
  size_t from = LogSize();
  driver.OnSdkEvent(3, "three");
  // Code 12 became onExitApp in the scripted run above; with no callback set it is logged as an
  // unknown event instead.
  driver.OnSdkEvent(12, "twelve");
  driver.OnSdkEvent(0, "quiet");
  driver.OnSdkEvent(6, "{\"result\":\"SUCCESS\",\"msg\":\"\"}");
  // The exact comparison also shows that codes 0 and 6 log nothing when there is no callback.
  EXPECT_EQ(LogLines(from), (std::vector<std::string>{"PatchRunner EVENT_UNKNOW:three",
                                                      "PatchRunner EVENT_UNKNOW:twelve"}));
  driver.UnInit();
  // Without this call the worker started by the next Init would end at once.
  driver.ReInit();
  driver.Init(&callback);
  // The driver travels as the first argument of this static entry point. Null text arrives as an
  // empty message, and the call with a null driver below is dropped, so a single onMsgError is
  // recorded.
  UpdateDriver::UpdateEventCallback(&driver, 0, nullptr);
  UpdateDriver::UpdateEventCallback(nullptr, 1, "ignored");
  EXPECT_EQ(callback.Calls(), (Calls{"onMsgError()"}));
  driver.UnInit();
}

}  // namespace
