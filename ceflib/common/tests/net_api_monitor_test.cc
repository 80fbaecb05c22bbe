/*
 * Feeds request records and page loads to NetApiMonitor and inspects the JSON it posts to a
 * loopback server. The config names that server as the monitor host, so it is written after the
 * server has started and before a monitor is initialised. Sends finish in the background, so tests
 * call WaitForSends(), directly or through Sent(), before they look at what arrived. Successes are
 * sampled by the rate given to Init, while failures are reported even at rate 0.
 */
#include "ceflib/common/net_api_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/common/json_escape.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/json_read.h"

namespace {

class NetApiMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running before its address goes into the config. A fatal failure here
    // also keeps the test body from running.
    ASSERT_TRUE(server_.Start());
    env_.WriteConfig("{\"net_monitor_host\":\"" + server_.BaseUrl() + "\"}");
  }
  void Init(NetApiMonitor& m, int rate, bool requests = true, bool pages = true) {
    m.Init("aid1", "1.2.3", "serial", "42", "aid2", "windows", 0, rate, requests, pages);
  }
  // The records that reached the collector so far.
  std::vector<Json::Value> Sent() {
    NetApiMonitor::WaitForSends();
    std::vector<Json::Value> out;
    for (const auto& r : server_.Requests()) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.path, "/monitor/collect/");
      Json::Value body;
      EXPECT_TRUE(util::ParseJsonObject(r.body, &body)) << r.body;
      out.push_back(body);
    }
    return out;
  }

  cloudtest::CloudEnv env_;
  testsupport::LoopbackHttpServer server_;
};

TEST_F(NetApiMonitorTest, RequestRecordBecomesTheExactBody) {
  NetApiMonitor m;
  Init(m, 100);
  // Times in seconds become whole milliseconds: 1.5 gives 1500 and 2.0004 gives 2000, which also
  // serves as the timestamp. SUCCESS turns into status 200, host comes from origin_url, and uri
  // from the redirect.
  const std::string record =
      "{\"base\":{\"origin_url\":\"https://o/\",\"redirect_info\":{\"url\":\"https://r/\"},"
      "\"status\":\"SUCCESS\"},\"timing\":{\"request\":{\"request_sent_time\":1.5,"
      "\"response_recv_time\":2.0004}}}";
  m.AddRequest(record);
  NetApiMonitor::WaitForSends();
  ASSERT_EQ(server_.RequestCount(), 1u);
  std::string escaped;
  plat::AppendJsonString(escaped, record);
  EXPECT_EQ(server_.Requests()[0].body,
            "{\"data\":[{\"aid\":\"aid1\",\"app_version\":\"1.2.3\",\"client_type\":\"cronet\","
            "\"startTime\":1500,\"endtime\":2000,\"timestamp\":2000,\"error_desc\":\"(null)\","
            "\"host\":\"https://o/\",\"session_id\":\"serial\",\"log_id\":0,\"log_type\":"
            "\"api_all\",\"net_consume_type\":\"api_all\",\"net_log_type\":\"api_all_v2\","
            "\"network_type\":4,\"connetType\":\"WIFI\",\"status\":200,\"request_log\":" +
                escaped +
                ",\"uri\":\"https://r/\"}],\"header\":{\"device_id\":\"42\",\"aid\":\"aid2\","
                "\"os\":\"windows\"}}");
  // Position 0 means the header starts with the type, which leaves room for a charset after it.
  EXPECT_EQ(server_.Requests()[0].Header("Content-Type").find("application/json"), 0u);
}

TEST_F(NetApiMonitorTest, RecordTableAtSampleRateZero) {
  NetApiMonitor m;
  Init(m, 0);
  // The rows share one monitor and their order matters, since the third relies on the values left
  // by the second. Without redirect_info the uri falls back to the origin, as in the second row;
  // the last row has a redirect and uses it.
  struct Case {
    const char* record;
    bool reported;
    int status;
    const char* host;
    const char* uri;
  } cases[] = {
      {"{\"base\":{\"origin_url\":\"https://a/\",\"status\":\"SUCCESS\"}}", false, 200, "", ""},
      {"{\"base\":{\"origin_url\":\"https://b/\",\"status\":\"FAILED\"}}", true, 400, "https://b/",
       "https://b/"},
      // Not JSON: the fields keep their values and the (failed) record is reported again.
      {"not json", true, 400, "https://b/", "https://b/"},
      {"{\"base\":{\"origin_url\":\"https://c/\",\"redirect_info\":{\"url\":\"https://d/\"},"
       "\"status\":\"CANCELED\"}}",
       true, 400, "https://c/", "https://d/"},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    m.AddRequest(c.record);
    if (!c.reported)
      continue;
    expected++;
    auto sent = Sent();
    // A record wrongly sent for a skipped row would show up here on the next row as one too many.
    ASSERT_EQ(sent.size(), expected);
    const Json::Value& d = sent.back()["data"][0];
    EXPECT_EQ(d["status"].asInt(), c.status);
    EXPECT_EQ(d["host"].asString(), c.host);
    EXPECT_EQ(d["uri"].asString(), c.uri);
    EXPECT_EQ(d["request_log"].asString(), c.record);
  }
}

TEST_F(NetApiMonitorTest, SampleRateSharesOfSuccesses) {
  struct Case {
    int rate;
    size_t reported_of_100;
  } cases[] = {{0, 0}, {100, 100}, {30, 30}, {150, 100}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    NetApiMonitor m;
    Init(m, c.rate, false, true);
    // Each case has a new monitor but the server keeps earlier records, so only the difference
    // counts.
    size_t before = Sent().size();
    for (int i = 0; i < 100; ++i)
      m.AddPageLoad(200, "https://p/");
    EXPECT_EQ(Sent().size() - before, c.reported_of_100);
  }
}

TEST_F(NetApiMonitorTest, PageLoadsAndFeeds) {
  NetApiMonitor m;
  Init(m, 0, false, true);
  m.AddRequest("{\"base\":{\"status\":\"FAILED\"}}");  // request feed off: ignored
  // Rate 0 drops successes, yet this one is sent because its status is not 200.
  m.AddPageLoad(1105, "https://page/");
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value& d = sent[0]["data"][0];
  EXPECT_EQ(d["status"].asInt(), 1105);
  EXPECT_EQ(d["uri"].asString(), "https://page/");
  EXPECT_EQ(d["request_log"].asString(), "");
  EXPECT_EQ(d["startTime"].asInt64(), 0);
  // The end time is in milliseconds but only to the whole second, hence the zero remainder.
  EXPECT_EQ(d["endtime"].asInt64() % 1000, 0);
  EXPECT_GT(d["endtime"].asInt64(), 1600000000000);

  NetApiMonitor off;
  Init(off, 100, true, false);
  off.AddPageLoad(500, "https://page/");
  // Still the one record from the first monitor: with the page feed off, even rate 100 sends
  // nothing.
  EXPECT_EQ(Sent().size(), 1u);
}

TEST(NetMonitorFrontEnd, AboutBlankDoesNotStartTheMonitor) {
  // The status alone would count as a failure; it is the about:blank address that must keep the
  // monitor from starting.
  util::NetMonitorAddPageLoad(404, "about:blank");
  EXPECT_FALSE(util::IsNetMonitorStarted());
}

}  // namespace
