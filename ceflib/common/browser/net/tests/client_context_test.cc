// client::ClientContext against the loopback server: device registration and the alert
// check (exact bodies, the stored identity, retries), and the monitoring batches of the
// start-time report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>

#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/config.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/text_time.h"
#include "tests/support/loopback_http_server.h"

namespace {

using testsupport::Reply;

// The fixture points the device, settings and monitoring hosts at an in-process HTTP server, and
// each test drives its own context, then compares what the server recorded or what landed on disk
// with exact expectations. A requester that counts completions tells the tests when the client is
// done with a reply. One registration call is expected to lead to an alert check and a settings
// fetch by itself. The timing marks have to be set before the report that subtracts them. Where a
// test claims that something was not sent, it sleeps briefly so that a stray request has time to
// show up.
constexpr char kRegisterPath[] = "/service/2/desktop/device_register/";
constexpr char kAlertPath[] = "/service/2/app_alert_check/";
constexpr char kSettingsPath[] = "/service/settings/v3/";
constexpr char kBatchPath[] = "/log/sentry/v2/api/vesper/batch/";

// A context of its own per test (the process-wide one is never destroyed).
class TestContext : public client::ClientContext {
 public:
  // Being public, this lets a test build contexts as plain locals, even several in one test,
  // without one seeing the ids or time marks of another.
  TestContext() = default;
};

// Members are destroyed in reverse order: the scoped requester goes first, then the server, and
// last the environment that holds the config and cache files.
class ClientContextTest : public ::testing::Test {
 protected:
  // The server has to run before the config is written, because the config embeds its base URL.
  // The device config reset acts on state outside the fixture, so it is repeated per test to keep
  // an earlier identity out.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    WriteConfig(true);
    util::ResetDeviceConfigForTesting();
    // Paths without a reply of their own, such as settings and batch, get an empty JSON object
    // with status 200, so those requests complete instead of failing.
    server_.SetDefaultReply(cloudtest::MakeReply(200, "{}"));
  }
  void TearDown() override { server_.Stop(); }

  // With false the three hosts carry no address while the other fields stay the same. The app id
  // 42, the name, the version and the bid reappear in the bodies compared below, so a change here
  // has to be made there too.
  void WriteConfig(bool with_hosts) {
    const std::string host = with_hosts ? server_.BaseUrl() : "";
    env_.WriteConfig("{\"device_host\":\"" + host + "\",\"cloud_setting_host\":\"" + host +
                     "\",\"vesper_host\":\"" + host +
                     "\",\"vesper_bid\":\"bid1\",\"device_app_id\":42,"
                     "\"device_app_name\":\"Tutorly\",\"version\":\"3.3.0\"}");
  }
  // Matches the path exactly; the query is kept in a separate field, so the settings request is
  // found despite its parameters. The copies stay valid while the server goes on recording.
  std::vector<testsupport::RecordedRequest> RequestsTo(const std::string& path) {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : server_.Requests()) {
      if (r.path == path)
        out.push_back(r);
    }
    return out;
  }
  std::string DeviceConfigPath() { return util::GetCacheDirA() + "/device_config.json"; }

  cloudtest::CloudEnv env_;
  testsupport::LoopbackHttpServer server_;
  // Kept here as well as in the scoped installer, so that tests can wait on its completion count.
  // It must be declared before scoped_, which is initialised from it.
  std::shared_ptr<cloudtest::CountingRequester> requester_ =
      std::make_shared<cloudtest::CountingRequester>();
  cloudtest::ScopedRequester scoped_{requester_};
};

// Adds the quotes but escapes nothing, so it fits values without quotes or backslashes.
std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// A single RegisterDevice call yields three requests: registration, alert check and settings. The
// ids 123 and 456 from the reply are then followed into the file, the getters, the alert body and
// the settings query.
TEST_F(ClientContextTest, RegistersStoresTheIdentityAndChecksTheAlert) {
  server_.SetReply(
      kRegisterPath,
      cloudtest::MakeReply(200, "{\"device_id\":123,\"install_id\":456,\"x\":\"kept\"}"));
  server_.SetReply(kAlertPath, cloudtest::MakeReply(200, "{\"message\":\"ok\"}"));
  TestContext context;
  context.RegisterDevice();
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  // Arrival at the server does not mean the client has handled the reply. This second wait is on
  // the client's side and comes before the file and the ids are read.
  ASSERT_TRUE(requester_->WaitCompleted(3));

  // Both bodies contain this run of two fields, at the place where sorted keys put it: after
  // "package" in the registration, after "os" in the alert check.
  const std::string machine = ",\"pc_serial\":" + Quoted(util::GetMachineGuid()) +
                              ",\"pc_uuid\":" + Quoted(util::GetDiskSerial());
  const auto registration = RequestsTo(kRegisterPath);
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0].method, "POST");
  // The body is compared as text, so key order and spacing count. Both ids are 0 because no
  // identity has been stored yet.
  EXPECT_EQ(registration[0].body,
            "{\"_gen_time\":0,\"header\":{\"aid\":42,\"app_version\":\"3.3.0\",\"channel\":"
            "\"local_test\",\"device_id\":0,\"device_platform\":\"pc\",\"display_name\":"
            "\"Tutorly\",\"install_id\":0,\"language\":\"\",\"mc\":" +
                Quoted(util::GetMacAddress()) +
                ",\"os\":\"Windows\",\"os_version\":" + Quoted(util::GetOSVersion()) +
                ",\"package\":\"com.tervalin\"" + machine + "},\"magic_tag\":\"qz_app_log\"}");

  // The file is the server's reply plus install_version from the config; the unknown member "x"
  // has to survive the rewrite.
  EXPECT_EQ(testsupport::ReadFile(DeviceConfigPath()),
            "{\"device_id\":123,\"install_id\":456,\"install_version\":\"3.3.0\",\"x\":\"kept\"}");
  struct stat st;
  ASSERT_EQ(stat(DeviceConfigPath().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(context.GetDeviceId(), 123);
  EXPECT_EQ(context.GetInstallId(), 456);

  const auto alert = RequestsTo(kAlertPath);
  ASSERT_EQ(alert.size(), 1u);
  EXPECT_EQ(alert[0].body,
            "{\"aid\":42,\"app_name\":\"Tutorly\",\"channel\":\"local_test\",\"device_id\":123,"
            "\"device_platform\":\"pc\",\"iid\":456,\"os\":\"Windows\"" +
                machine + ",\"version_code\":\"3.3.0\"}");
  const auto settings = RequestsTo(kSettingsPath);
  ASSERT_EQ(settings.size(), 1u);
  // The surrounding ampersands pin the whole values, so an id such as 1234 would not match.
  EXPECT_NE(settings[0].query.find("&iid=456&device_id=123&"), std::string::npos);
}

// Ids past 2^53 keep every digit in memory and in the file; the bodies carry their low 32
// bits as signed numbers.
TEST_F(ClientContextTest, KeepsLargeIdsExactAndSendsTheirLow32Bits) {
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. 2147483648 is
  // 2^31, one more than a signed 32-bit number holds.
  server_.SetReply(
      kRegisterPath,
      cloudtest::MakeReply(200, "{\"device_id\":9007199254740993,\"install_id\":2147483648}"));
  TestContext context;
  context.RegisterDevice();
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  ASSERT_TRUE(requester_->WaitCompleted(3));
  EXPECT_EQ(context.GetDeviceId(), 9007199254740993LL);
  EXPECT_EQ(testsupport::ReadFile(DeviceConfigPath()),
            "{\"device_id\":9007199254740993,\"install_id\":2147483648,"
            "\"install_version\":\"3.3.0\"}");
  EXPECT_EQ(util::GetDeviceId(), 9007199254740993LL) << "read back exactly";
  const std::string alert = RequestsTo(kAlertPath).at(0).body;
  // The low 32 bits of 2^53 + 1 are 1, and 2^31 read as a signed 32-bit number is -2147483648. The
  // comma keeps the 1 from matching the start of a longer number.
  EXPECT_NE(alert.find("\"device_id\":1,"), std::string::npos) << alert;
  EXPECT_NE(alert.find("\"iid\":-2147483648,"), std::string::npos) << alert;
}

// The server drops the connection, so each call makes three attempts and gives up. A later call
// starts with a fresh allowance: 3 requests on a path after the first call, 6 after the second.
TEST_F(ClientContextTest, ThreeFailuresInARowStopAndAFourthCallTriesAgain) {
  Reply drop;
  drop.close = true;
  server_.SetReply(kRegisterPath, drop);
  server_.SetReply(kAlertPath, drop);
  TestContext context;
  struct Step {
    const char* path;
    std::function<void()> call;
  } const steps[] = {{kRegisterPath, [&] { context.RegisterDevice(); }},
                     {kAlertPath, [&] { context.CheckAppAlert(); }}};
  // A running total over both paths (3, 6, 9, 12), since the requester counts all requests,
  // whereas RequestsTo starts from zero for each path.
  int completed = 0;
  for (const Step& step : steps) {
    step.call();
    completed += 3;
    ASSERT_TRUE(requester_->WaitCompleted(completed));
    // Gives a fourth attempt time to arrive; without the pause the count of 3 could be read too
    // early to notice one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(RequestsTo(step.path).size(), 3u) << step.path;
    step.call();
    completed += 3;
    ASSERT_TRUE(requester_->WaitCompleted(completed));
    EXPECT_EQ(RequestsTo(step.path).size(), 6u) << step.path;
  }
  EXPECT_EQ(testsupport::ReadFile(DeviceConfigPath()), "");
}

// The replies are text that does not parse, JSON that is not an object, and an object without
// device_id. An install_id alone is not taken as an identity.
TEST_F(ClientContextTest, AReplyWithoutADeviceIdStoresNothing) {
  struct Case {
    const char* reply;
  } const cases[] = {{"not json"}, {"[1,2]"}, {"{\"install_id\":5}"}};
  int completed = 0;
  for (const Case& c : cases) {
    server_.SetReply(kRegisterPath, cloudtest::MakeReply(200, c.reply));
    TestContext context;
    context.RegisterDevice();
    ASSERT_TRUE(requester_->WaitCompleted(++completed)) << c.reply;
    EXPECT_EQ(context.GetDeviceId(), 0) << c.reply;
  }
  // The alert check follows a registration only when that produced an id.
  EXPECT_TRUE(RequestsTo(kAlertPath).empty());
  EXPECT_EQ(testsupport::ReadFile(DeviceConfigPath()), "");
}

// Covers the three entry points: registration, alert check and monitoring. No completion can be
// waited for here, so the fixed sleep is what gives a wrong request its chance.
TEST_F(ClientContextTest, WithoutADeviceHostNothingIsSent) {
  WriteConfig(false);
  TestContext context;
  context.RegisterDevice();
  context.CheckAppAlert();
  context.ReportFirstWebInitLoad(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------------------
// Monitoring batches.

Json::Value BatchRecord(const testsupport::RecordedRequest& request) {
  // Checks the envelope common to the batches and returns the innermost record. EXPECT is used
  // because ASSERT needs a function returning void. The record refers into root but is returned by
  // value, so it outlives it.
  Json::Value root;
  EXPECT_TRUE(util::ParseJsonObject(request.body, &root)) << request.body;
  EXPECT_EQ(root["ev_type"].asString(), "batch");
  const Json::Value& entry = root["list"][0];
  EXPECT_EQ(entry["bid"].asString(), "bid1");
  EXPECT_EQ(entry["ev_type"].asString(), "flexible");
  EXPECT_EQ(entry["vesper_web_id"].asString(), util::GetMachineId());
  const Json::Value& record = entry["flexible_data_list"][0];
  EXPECT_EQ(record["event_name"].asString(), "starttime_report");
  EXPECT_EQ(record["metrics_type"].asString(), "custom");
  EXPECT_EQ(record["category"]["os_type"].asString(), "win");
  EXPECT_EQ(record["category"]["app_version"].asString(), "3.3.0");
  // The record's timestamp is in seconds while NowMs gives milliseconds; five seconds either way
  // allow for a slow run.
  const int64_t now_s = static_cast<int64_t>(util::NowMs() / 1000);
  EXPECT_LE(std::abs(record["timestamp"].asInt64() - now_s), 5);
  return record;
}

// The limit is inclusive: 600000 ms is sent, 600001 ms is dropped. The one batch must therefore
// carry the second call's value.
TEST_F(ClientContextTest, SendsTheInitLoadUpToTenMinutesOnly) {
  TestContext context;
  context.ReportFirstWebInitLoad(600001);
  context.ReportFirstWebInitLoad(600000);
  ASSERT_TRUE(requester_->WaitCompleted(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto batches = RequestsTo(kBatchPath);
  ASSERT_EQ(batches.size(), 1u);
  const Json::Value record = BatchRecord(batches[0]);
  EXPECT_EQ(record["metrics"]["firstweb_init_load_time"].asDouble(), 600000.0);
}

TEST_F(ClientContextTest, ReportsTheFirstWebTimingOnce) {
  TestContext context;
  // The marks are offsets from one captured time, so the differences are exact however long the
  // test runs: init load 3000 - 2000 = 1000, init time 3000, load time 2000, on-load time 500.
  const int64_t now = static_cast<int64_t>(util::NowMs());
  context.SetBrowserStartTime(now - 3000);
  context.SetFirstWebInitTime(now - 2000);  // sends the init load (1000 ms)
  // Had this second call replaced the mark, the load time below would be 100 instead of 2000.
  context.SetFirstWebInitTime(now - 100);   // once only
  context.SetLoadStartTime(now - 500);
  context.ReportFirstWebTiming(now);
  context.ReportFirstWebTiming(now + 1);  // silent
  ASSERT_TRUE(requester_->WaitCompleted(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto batches = RequestsTo(kBatchPath);
  ASSERT_EQ(batches.size(), 2u);
  Json::Value metrics[2] = {BatchRecord(batches[0])["metrics"], BatchRecord(batches[1])["metrics"]};
  // The two batches may arrive in either order; the swap puts the init load record first so that
  // the checks can use fixed positions.
  if (metrics[0].isMember("firstweb_init_time"))
    std::swap(metrics[0], metrics[1]);
  EXPECT_EQ(metrics[0]["firstweb_init_load_time"].asDouble(), 1000.0);
  EXPECT_EQ(metrics[1]["firstweb_init_time"].asDouble(), 3000.0);
  EXPECT_EQ(metrics[1]["firstweb_load_time"].asDouble(), 2000.0);
  EXPECT_EQ(metrics[1]["first_on_load_time"].asDouble(), 500.0);
}

// A failed main page stops the timing report; a renderer that ended abnormally stops every
// record; a load start never recorded makes the load figure too large to send.
TEST_F(ClientContextTest, MarksStopTheTimingReport) {
  const int64_t now = static_cast<int64_t>(util::NowMs());
  {
    TestContext load_failed;
    load_failed.SetBrowserStartTime(now - 10);
    // This is the one batch the test expects: 10 - 5 = 5 ms of init load, sent before the failure
    // is marked.
    load_failed.SetFirstWebInitTime(now - 5);  // the init load is still sent
    load_failed.MarkLoadFailed();
    load_failed.ReportFirstWebTiming(now);
  }
  {
    TestContext renderer_ended;
    renderer_ended.SetBrowserStartTime(now - 10);
    // The stop has to come before the init mark; set the other way round, the init load would go
    // out and make a second batch.
    renderer_ended.StopStartTimeReports();
    renderer_ended.SetFirstWebInitTime(now - 5);
    renderer_ended.ReportFirstWebTiming(now);
  }
  {
    // Without a first-web init mark the load figure is now minus zero, the whole time since the
    // epoch, and the complete report is withheld although its init time is just 10 ms.
    TestContext no_load_start;
    no_load_start.SetBrowserStartTime(now - 10);
    no_load_start.ReportFirstWebTiming(now);
  }
  ASSERT_TRUE(requester_->WaitCompleted(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto batches = RequestsTo(kBatchPath);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(BatchRecord(batches[0])["metrics"].isMember("firstweb_init_load_time"));
}

// A missing load start is treated unlike a missing init mark: now minus zero is sent as it stands.
// Milliseconds since the epoch are far below 2^53, so the comparison as doubles is exact.
TEST_F(ClientContextTest, WithoutAnOnLoadTimeTheOnLoadFigureIsTheTimeItself) {
  TestContext context;
  const int64_t now = static_cast<int64_t>(util::NowMs());
  context.SetBrowserStartTime(now - 10);
  context.SetFirstWebInitTime(now - 5);
  context.ReportFirstWebTiming(now);
  ASSERT_TRUE(requester_->WaitCompleted(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The batch with this figure may be either of the two. Without the flag the loop would pass when
  // no batch had it.
  bool seen = false;
  for (const auto& batch : RequestsTo(kBatchPath)) {
    const Json::Value metrics = BatchRecord(batch)["metrics"];
    if (metrics.isMember("first_on_load_time")) {
      EXPECT_EQ(metrics["first_on_load_time"].asDouble(), static_cast<double>(now));
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

}  // namespace
