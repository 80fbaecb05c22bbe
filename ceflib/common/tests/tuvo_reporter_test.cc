/*
 * Runs the reporter against a loopback HTTP server and compares the received bodies with JSON text
 * put together by hand, so a change in member order, escaping or number format shows up. The
 * reporter's state and the close status belong to the whole process and outlive a test: the
 * fixture clears the close status first, and tests that set it clear it again. The later tests
 * cover the path through util::TuvoEvent, closing during a hung request, and very deep parameter
 * text.
 */
#include "ceflib/common/tuvo_reporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ceflib/common/close_status.h"
#include "ceflib/common/config.h"
#include "ceflib/common/tests/report_test_util.h"
#include "ceflib/common/util/event_params.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LoopbackHttpServer;

// The device id goes in without quotes, as a JSON number, while the two other ids are strings; the
// remaining members have the values a process starts with.
std::string User(const std::string& device_id,
                 const std::string& user_id,
                 const std::string& unique_id) {
  return "{\"device_id\":" + device_id + ",\"user_id\":\"" + user_id +
         "\",\"user_type\":0,\"user_unique_id\":\"" + unique_id +
         "\",\"user_is_auth\":false,\"user_is_login\":false}";
}

// Both ids are written as bare numbers. The members that are fixed to "" here are ones that Init
// has no argument for, and they are still expected in the body.
std::string Header(const std::string& app_id,
                   const std::string& install_id,
                   const std::string& version,
                   const std::string& os_name,
                   const std::string& os_version) {
  return "{\"app_id\":" + app_id + ",\"app_install_id\":" + install_id +
         ",\"app_package\":\"\",\"app_channel\":\"\",\"app_version\":\"" + version +
         "\",\"os_name\":\"" + os_name + "\",\"os_version\":\"" + os_version +
         "\",\"device_model\":\"\",\"ab_client\":\"\",\"ab_version\":\"\",\"traffic_type\":\"\","
         "\"utm_source\":\"\",\"utm_medium\":\"\",\"utm_campaign\":\"\",\"custom\":\"\","
         "\"client_ip\":\"\"}";
}

std::string Body(const std::string& user,
                 const std::string& header,
                 const std::string& event,
                 const std::string& params_json,
                 const std::string& time,
                 const std::string& session) {
  return "{\"user\":" + user + ",\"header\":" + header + ",\"events\":[{\"event\":\"" + event +
         "\",\"params\":" + params_json + ",\"time\":" + time + ",\"session_id\":\"" + session +
         "\"}],\"verbose\":1,\"caller\":\"p.s.m\"}";
}

// Cuts out the digits between the 7 characters of "time": and the next comma, so
// {"time":1700000000,"session_id":""} gives 1700000000. Parameter text cannot match by mistake,
// because its quotes arrive with a backslash before them.
std::string TimeOf(const std::string& body) {
  size_t at = body.find("\"time\":");
  return body.substr(at + 7, body.find(',', at) - at - 7);
}

// The defaults of a process in which nothing has called Init. They are checked in a fresh
// run of this program (the "threadsafe" death-test style starts it anew), so the test holds
// whatever ran before it in this one.
TEST(TuvoReporterTest, DefaultsBeforeInit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process exits with 0 only when both the URL and the body match, so one wrong default
  // is enough to fail the test. The body must hold zero ids and empty strings, with no os_name
  // yet.
  EXPECT_EXIT(
      {
        const bool url =
            TuvoReporter::Url() == std::string(TuvoReporter::kDefaultHost) + "/v1/json";
        const bool body = TuvoReporter::BuildBody("ev", "{\"a\":\"b\"}", 1700000000) ==
                          Body(User("0", "", ""), Header("0", "0", "", "", ""), "ev",
                               "\"{\\\"a\\\":\\\"b\\\"}\"", "1700000000", "");
        std::exit(url && body ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Gives each test its own server. The members are built before SetUp runs, so the base URL can go
// to Init or into a configuration file as soon as the server has started.
class TuvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the close status left set by an earlier test, the reporter would create no loop and
    // each event of this one would be dropped.
    util::SetCloseStatus(false);
    ASSERT_TRUE(server_.Start());
  }
  testsupport::TempHome home_;
  testsupport::SysRoot root_;
  LoopbackHttpServer server_;
};

TEST_F(TuvoTest, PostsTheBodyInMemberOrder) {
  TuvoReporter::Init(1234567890123LL, 77, 555, "3.1.0", "SERIAL9", server_.BaseUrl(),
                     "1234567890123", "u-1");
  TuvoReporter::Report("click", "{\"k\":1}");
  TuvoReporter::Report("click2", "plain \"text\"\n");
  ASSERT_TRUE(server_.WaitForRequests(2, 5000));
  // The checks below index the requests by the order of the Report calls, so they also cover that
  // events are sent in that order.
  auto r = server_.Requests();
  EXPECT_EQ(r[0].method, "POST");
  EXPECT_EQ(r[0].path, "/v1/json");
  EXPECT_EQ(r[0].Header("Content-Type"), "application/json");
  const std::string user = User("1234567890123", "u-1", "1234567890123");
  const std::string header =
      Header("77", "555", "3.1.0", "windows_desktop", util::GetSystemVersion());
  // The parameters travel as a JSON string, not as a nested object: {"k":1} arrives with its
  // quotes escaped. The time is read back from the body itself and checked on its own further
  // down.
  EXPECT_EQ(r[0].body,
            Body(user, header, "click", "\"{\\\"k\\\":1}\"", TimeOf(r[0].body), "SERIAL9"));
  EXPECT_EQ(r[1].body, Body(user, header, "click2", "\"plain \\\"text\\\"\\n\"", TimeOf(r[1].body),
                            "SERIAL9"));
  const int64_t now = static_cast<int64_t>(time(nullptr));
  EXPECT_NEAR(std::stoll(TimeOf(r[0].body)), now, 5);
}

TEST_F(TuvoTest, CloseStatusDropsQueuedAndLaterEvents) {
  TuvoReporter::Init(1, 1, 1, "v", "s", server_.BaseUrl(), "1", "u");
  util::SetCloseStatus(true);
  TuvoReporter::Report("dropped", "{}");
  // Nothing signals that an event was not sent, so the test gives a wrong send some time to arrive
  // before it counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_.RequestCount(), 0u);
  util::SetCloseStatus(false);
  // There is no second Init here: Report creates the loop again, and the values stored earlier are
  // still in use.
  TuvoReporter::Report("sent", "{}");
  EXPECT_TRUE(server_.WaitForRequests(1, 5000));
}

TEST_F(TuvoTest, TuvoEventAddsOsToObjectsOnly) {
  // The file is written, and the variable naming its directory set, before LoadConfig runs. The
  // comma before the last brace is part of the input that the loader has to accept.
  home_.dir().WriteFile("prog/config.json",
                        "{\"tuvoHost\":\"" + server_.BaseUrl() +
                            "\",\"device_app_id\":31,\"version\":\"9.9\",\"uid\":\"cfg-uid\",}");
  testsupport::ScopedEnv env;
  env.Set("PLAT_PROGRAM_DIR", home_.dir().Path("prog"));
  util::LoadConfig(true);
  struct Case {
    std::string params;
    std::string sent;
  };
  // An object without "os" gets the member at its end, and trailing commas go when it is written
  // again. An "os" that the caller gave is kept, and text that is not an object is sent as it
  // came.
  const Case cases[] = {
      {"{}", "{\"os\":\"windows_desktop\"}"},
      {"{\"b\":1,\"a\":[1,2,],}", "{\"b\":1,\"a\":[1,2],\"os\":\"windows_desktop\"}"},
      {"{\"os\":\"mine\",\"x\":2}", "{\"os\":\"mine\",\"x\":2}"},
      {"abc", "abc"},
      {"[1]", "[1]"},
  };
  for (const Case& c : cases)
    util::TuvoEvent("ev", c.params);
  ASSERT_TRUE(server_.WaitForRequests(std::size(cases), 5000));
  auto r = server_.Requests();
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string escaped;
    // Escaping the quotes is enough here, since no case holds a backslash or a control character.
    for (char ch : cases[i].sent) {
      if (ch == '"')
        escaped += '\\';
      escaped += ch;
    }
    EXPECT_NE(r[i].body.find("\"params\":\"" + escaped + "\""), std::string::npos) << r[i].body;
    EXPECT_NE(r[i].body.find("\"user_id\":\"cfg-uid\""), std::string::npos);
    EXPECT_NE(r[i].body.find("\"app_id\":31,"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST_F(TuvoTest, CloseReturnsPromptlyWhileTheCollectorNeverAnswers) {
  testsupport::Reply silent;
  silent.hang = true;  // accepts the request and never replies
  server_.SetReply("/v1/json", silent);
  TuvoReporter::Init(1, 1, 1, "v", "s", server_.BaseUrl(), "1", "u");
  TuvoReporter::Report("unanswered", "{}");
  // The request has to be in flight before the close begins; otherwise the event could be dropped
  // from the queue and the hung transfer would not be tested.
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto before = std::chrono::steady_clock::now();
  util::SetCloseStatus(true);
  // Waiting for the hung request would take its 10 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  util::SetCloseStatus(false);
}

}  // namespace

namespace {

TEST(EventParamsTest, DeeplyNestedTextIsSentAsItCameWithoutBeingParsed) {
  // One million open brackets could exhaust the stack of a parser that goes one call deeper for
  // each of them. The small nested object below shows that ordinary nesting is still parsed and
  // extended.
  const std::string deep = "{\"a\":" + std::string(1000000, '[');
  EXPECT_EQ(util::AddOsToEventParams(deep), deep);
  EXPECT_EQ(util::AddOsToEventParams("{\"a\":[[1]]}"), "{\"a\":[[1]],\"os\":\"windows_desktop\"}");
  Json::Value value;
  EXPECT_FALSE(util::ParseJson(std::string(100000, '['), &value));
}

}  // namespace
