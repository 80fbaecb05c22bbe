#include "ceflib/common/util/events.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "base/os/debug_output.h"
#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/tests/report_test_util.h"
#include "ceflib/common/util/files.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using reporters_test::PercentDecode;
using reporters_test::QueryValue;

// A temporary HOME and program folder whose config.json points the collector at the
// loopback server, with the debugger output captured. The reporter is set up once per
// process, so one server serves every test for the life of the process (however often
// and in whatever order the tests run); each test looks only at the requests made since
// it began, told apart by event name.
class EventsTest : public ::testing::Test {
 protected:
  // Stopped when the program ends, so its connection threads are joined, not left behind.
  static testsupport::LoopbackHttpServer* Server() {
    static testsupport::LoopbackHttpServer server;
    static const bool started = server.Start();
    EXPECT_TRUE(started);
    return &server;
  }
  void SetUp() override {
    util::SetCloseStatus(false);
    server_ = Server();
    first_request_ = server_->RequestCount();
    root_.WriteFile("/etc/machine-id", "00112233445566778899aabbccddeeff\n");
    home_.dir().WriteFile("prog/config.json", "{\"vesper_host\":\"" + server_->BaseUrl() +
                                                  "\",\"vesper_bid\":\"b1\",\"version\":\"1.0\","
                                                  "\"debug\":true}");
    env_.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
    util::LoadConfig(true);
    plat::SetDebugOutputHook([this](const std::string& text) { debug_.push_back(text); });
  }
  void TearDown() override { plat::SetDebugOutputHook(nullptr); }

  std::vector<testsupport::RecordedRequest> Events(const std::string& name) {
    std::vector<testsupport::RecordedRequest> out;
    std::vector<testsupport::RecordedRequest> all = server_->Requests();
    for (size_t i = first_request_; i < all.size(); ++i) {
      if (QueryValue(all[i].query, "cm_name") == name)
        out.push_back(all[i]);
    }
    return out;
  }

  testsupport::TempHome home_;
  testsupport::SysRoot root_;
  testsupport::ScopedEnv env_;
  bool WaitForEvent(const std::string& name) {
    return reporters_test::WaitUntil([&] { return !Events(name).empty(); }, 5000);
  }

  testsupport::LoopbackHttpServer* server_ = nullptr;
  size_t first_request_ = 0;
  std::vector<std::string> debug_;
};

// The reporter is set up on first use from this program folder's config.json.
TEST_F(EventsTest, SCLogsAndReportsWithATimeStamp) {
  InitLogging("events.log", "t", "debug");
  util::SC("step_a", "begin", true);
  util::SC("step_b", "", false);
  util::SC("step_c", nullptr, true);
  util::SCEvent("step_d", "raw data");
  ASSERT_TRUE(WaitForEvent("step_d"));

  const std::regex stamped("begin time:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
  EXPECT_TRUE(
      std::regex_match(PercentDecode(QueryValue(Events("step_a")[0].query, "cm_tag")), stamped));
  const std::regex empty_stamped(" time:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
  EXPECT_TRUE(std::regex_match(PercentDecode(QueryValue(Events("step_b")[0].query, "cm_tag")),
                               empty_stamped));
  EXPECT_EQ(QueryValue(Events("step_c")[0].query, "cm_tag"), "");
  EXPECT_EQ(PercentDecode(QueryValue(Events("step_d")[0].query, "cm_tag")), "raw data");

  std::string log = testsupport::ReadFile(util::GetLogDir() + "t/events.log");
  EXPECT_NE(log.find("[info] step_a begin\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("step_b"), std::string::npos);
  EXPECT_NE(log.find("[info] step_c \n"), std::string::npos);
  EXPECT_EQ(log.find("step_d"), std::string::npos);

  const std::vector<std::string> expected_debug = {"step_a begin", "step_b ", "step_c ",
                                                   "step_d raw data"};
  EXPECT_EQ(debug_, expected_debug);
}

TEST_F(EventsTest, LongTextsAreCutAndKeyValuesSendNothing) {
  util::SCKeyValues("kv", {{"b", "2"}, {"a", "1"}});
  util::SCString("long", std::string(5000, 'x'), false);
  ASSERT_TRUE(WaitForEvent("long"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Events("kv").empty());
  std::string tag = PercentDecode(QueryValue(Events("long")[0].query, "cm_tag"));
  EXPECT_EQ(tag.substr(0, util::kMaxEventText + 6),
            std::string(util::kMaxEventText, 'x') + " time:");
  EXPECT_EQ(debug_[0], "kv map: a:1, b:2, ");
}

TEST_F(EventsTest, ConfiguredUidWinsOverSetUID) {
  util::SetUID("u-42");
  EXPECT_EQ(util::GetUID(), "u-42");
  ASSERT_TRUE(WaitForEvent("setUID"));
  EXPECT_EQ(QueryValue(Events("setUID")[0].query, "cm_tag"), "u-42");

  home_.dir().WriteFile("prog/config.json", "{\"uid\":\"from-config\"}");
  util::LoadConfig(true);
  EXPECT_EQ(util::GetUID(), "from-config");
  util::SetUID("");
}

// The time zone changes while the program runs (the user picks another one, which replaces
// /etc/localtime): the stamps follow it at once, with its half hour. Here the zone changes
// through TZ, which the C library looks at again only when asked to, as it does for the
// zone file.
TEST(FormatEventTimeTest, FollowsAChangeOfTimeZoneWhileRunning) {
  const char* given = getenv("TZ");
  const std::string saved = given ? given : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(util::FormatEventTime(1234), "1970-01-01 00:00:01.234");
  setenv("TZ", ":Asia/Kolkata", 1);
  EXPECT_EQ(util::FormatEventTime(1234), "1970-01-01 05:30:01.234");
  setenv("TZ", "<-0330>3:30", 1);
  EXPECT_EQ(util::FormatEventTime(1234), "1969-12-31 20:30:01.234");
  if (given)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DebugPrintTest, CutsAt1023Characters) {
  std::vector<std::string> seen;
  plat::SetDebugOutputHook([&](const std::string& text) { seen.push_back(text); });
  util::DebugPrint("%s", std::string(2000, 'y').c_str());
  util::DebugPrint("%d-%s", 7, "x");
  plat::SetDebugOutputHook(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::string(1023, 'y'));
  EXPECT_EQ(seen[1], "7-x");
}

// Browser and frame shaped like the engine layer's references.
struct FakeFrame {
  std::vector<std::pair<int, std::string>>* sent;
  void SendProcessMessage(int target, const std::string& message) {
    sent->emplace_back(target, message);
  }
};
struct FakeBrowser {
  std::shared_ptr<FakeFrame> frame;
  std::shared_ptr<FakeFrame> GetMainFrame() const { return frame; }
};

TEST(SendProcessMessageTest, GoesThroughTheMainFrameOnly) {
  std::vector<std::pair<int, std::string>> sent;
  std::shared_ptr<FakeBrowser> none;
  util::SendProcessMessage(none, 1, std::string("m0"));
  auto frameless = std::make_shared<FakeBrowser>();
  util::SendProcessMessage(frameless, 1, std::string("m1"));
  auto browser = std::make_shared<FakeBrowser>();
  browser->frame = std::make_shared<FakeFrame>(FakeFrame{&sent});
  util::SendProcessMessage(browser, 1, std::string("m2"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(1, std::string("m2")));
}

}  // namespace
