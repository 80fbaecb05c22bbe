/*
 * Runs the reporter against a loopback HTTP server and checks what arrives there: the query text,
 * the number of requests and the connections used. Reports are sent in the background, so each
 * test calls Report, waits for the request count it expects and only then reads the recorded
 * requests. The user id and the close status outlive a single test, so the fixture and the closing
 * tests put them back.
 */
#include "ceflib/common/sc_reporter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "ceflib/common/close_status.h"
#include "ceflib/common/tests/report_test_util.h"
#include "ceflib/common/util/identity.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using reporters_test::PercentDecode;
using reporters_test::QueryValue;
using reporters_test::SplitQuery;
using reporters_test::WaitUntil;
using testsupport::LoopbackHttpServer;
using testsupport::Reply;

constexpr char kPath[] = "/log/sentry/v2/api/vesper/main/";

// Gives each test its own server and points the reporter at it. The server has to run before Init,
// which takes its base URL. The close status is cleared first because a test that failed halfway
// may have left it set, and closed means that reports are dropped.
class SCReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    util::SetCloseStatus(false);
    ASSERT_TRUE(server_.Start());
    SCReporter::Init(server_.BaseUrl(), "bid7", "TestAgent/1.0", "2.3.4", "99");
    SCReporter::SetUID("");
  }
  void TearDown() override { SCReporter::SetUID(""); }

  // Reads the number out of the decoded context, which must hold a logid member. The 9 skips the
  // characters of "logid":" with its quotes, and std::stoull stops at the closing quote.
  uint64_t LogId(const testsupport::RecordedRequest& r) {
    std::string context = PercentDecode(QueryValue(r.query, "context"));
    size_t at = context.find("\"logid\":\"");
    return std::stoull(context.substr(at + 9));
  }

  testsupport::SysRoot root_;
  LoopbackHttpServer server_;
};

TEST_F(SCReporterTest, SendsTheQueryInItsExactOrder) {
  SCReporter::Report("page load", "a b&c");
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto r = server_.Requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, kPath);
  EXPECT_EQ(r.Header("User-Agent"), "TestAgent/1.0");

  const std::string web_id = util::GetMachineGuidOrMac();
  ASSERT_FALSE(web_id.empty());
  // The expected tid is that of this thread, which calls Report, and not that of the thread that
  // sends the request.
  const std::string tid = std::to_string(static_cast<long>(syscall(SYS_gettid)));
  // The log id is taken from the request itself, because its start value is not fixed here; the
  // rest of the context is compared literally, down to the closing newline.
  const std::string context = "{\"did\":\"99\",\"logid\":\"" + std::to_string(LogId(r)) +
                              "\",\"pid\":\"" + std::to_string(getpid()) + "\",\"tid\":\"" + tid +
                              "\"}\n";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ev_type", "custom"},
      {"cm_type", "count"},
      {"hostname", "localhost"},
      {"protocol", "http"},
      {"url", ""},
      {"pid", "browser"},
      {"cm_name", "page%20load"},
      {"cm_tag", "a%20b%26c"},
      {"vesper_web_id", web_id},
      {"vesper_session_id", web_id},
      {"bid", "bid7"},
      {"version", "2.3.4"},
      {"context", ""},
  };
  auto members = SplitQuery(r.query);
  ASSERT_EQ(members.size(), expected.size()) << r.query;
  // The last pair is left out because its expected value is only a placeholder; the context is
  // checked decoded below.
  for (size_t i = 0; i + 1 < expected.size(); ++i)
    EXPECT_EQ(members[i], expected[i]) << i;
  EXPECT_EQ(members.back().first, "context");
  EXPECT_EQ(PercentDecode(members.back().second), context);
  // Checked in its raw form too: the context's final newline must travel as an escape, with an
  // upper-case hex digit.
  EXPECT_EQ(members.back().second.substr(members.back().second.size() - 3), "%0A");
}

// Only differences between log ids are compared, as the counter's start is unknown. Until SetUID
// the session id equals the web id and the context has no uid; afterwards the session id is the
// user id and uid closes the context.
TEST_F(SCReporterTest, LogIdsCountUpAndTheUserIdJoinsAfterSetUID) {
  SCReporter::Report("first", "x");
  SCReporter::Report("second", "y");
  SCReporter::SetUID("42");
  SCReporter::Report("third", "z");
  ASSERT_TRUE(server_.WaitForRequests(3, 5000));
  auto r = server_.Requests();
  EXPECT_EQ(LogId(r[1]), LogId(r[0]) + 1);
  EXPECT_EQ(LogId(r[2]), LogId(r[1]) + 1);
  const std::string web_id = util::GetMachineGuidOrMac();
  EXPECT_EQ(QueryValue(r[1].query, "vesper_session_id"), web_id);
  EXPECT_EQ(PercentDecode(QueryValue(r[1].query, "context")).find("uid"), std::string::npos);
  EXPECT_EQ(QueryValue(r[2].query, "vesper_session_id"), "42");
  std::string context = PercentDecode(QueryValue(r[2].query, "context"));
  EXPECT_NE(context.find(",\"uid\":\"42\"}\n"), std::string::npos) << context;
}

// The user id comes from a page: whatever it holds, it stays one query value and the events
// still reach the collector.
TEST_F(SCReporterTest, AnOddUserIdStaysOneQueryValue) {
  // Each part would break a raw query: '&' would add a second bid, '#' would start a fragment, and
  // "%zz" is no valid escape. Properly encoded, its '%' arrives as %25 and decodes to the same
  // text.
  const std::string uid = "a b&bid=other\n%zz\"#x";
  SCReporter::SetUID(uid);
  SCReporter::Report("after", "t");
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto r = server_.Requests()[0];
  EXPECT_EQ(PercentDecode(QueryValue(r.query, "vesper_session_id")), uid);
  EXPECT_EQ(QueryValue(r.query, "bid"), "bid7");
  // QueryValue returns only the first match, so the bid members are counted to rule out a second
  // one further on.
  size_t bids = 0;
  for (const auto& member : SplitQuery(r.query))
    bids += member.first == "bid" ? 1 : 0;
  EXPECT_EQ(bids, 1u) << r.query;
}

// An absence cannot be waited for, so a normal report follows as a marker. Once it has arrived, a
// short pause gives a stray request time to show up, and the marker must still be the only one.
TEST_F(SCReporterTest, KeyValuesSendNothing) {
  SCReporter::ReportKeyValues("kv", {{"a", "1"}});
  SCReporter::Report("marker", "m");
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(QueryValue(server_.Requests()[0].query, "cm_name"), "marker");
}

TEST_F(SCReporterTest, EventsShareOneKeepAliveConnection) {
  for (int i = 0; i < 5; ++i)
    SCReporter::Report("ka", std::to_string(i));
  ASSERT_TRUE(server_.WaitForRequests(5, 5000));
  EXPECT_EQ(server_.ConnectionCount(), 1);
}

// The server closes the connection on every try, so one report makes four requests. The good reply
// is set only after the fourth, and the fifth request must then carry the next event, which shows
// that the lost one was given up and did not block the queue.
TEST_F(SCReporterTest, AFailedSendIsTriedFourTimesThenDropped) {
  Reply broken;
  broken.close = true;  // the connection ends without an answer
  server_.SetReply(kPath, broken);
  SCReporter::Report("lost", "1");
  ASSERT_TRUE(server_.WaitForRequests(4, 5000));
  server_.SetReply(kPath, Reply{});
  SCReporter::Report("next", "2");
  ASSERT_TRUE(server_.WaitForRequests(5, 5000));
  auto r = server_.Requests();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(QueryValue(r[i].query, "cm_name"), "lost");
  EXPECT_EQ(QueryValue(r[4].query, "cm_name"), "next");
  EXPECT_EQ(LogId(r[0]), LogId(r[3]));  // the same event each time
}

TEST_F(SCReporterTest, CloseStatusDropsEventsAndStopsTheLoopPromptly) {
  Reply broken;
  broken.close = true;
  server_.SetReply(kPath, broken);
  SCReporter::Report("retrying", "1");
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto before = std::chrono::steady_clock::now();
  // Counted before the close, so a try that reaches the server while the loop is stopping is
  // covered by the + 1 below.
  const size_t at_close = server_.RequestCount();
  util::SetCloseStatus(true);  // stops and joins the loop, cutting the back-off short
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  // The tries left are dropped: at most the one under way when the close came is seen.
  size_t seen = server_.RequestCount();
  EXPECT_LE(seen, at_close + 1);
  SCReporter::Report("after", "2");
  SCReporter::SetUID("7");
  // Gives anything sent despite the closed status time to arrive before the count is compared
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_.RequestCount(), seen);
  EXPECT_EQ(SCReporter::SharedLoop("network_event_loop"), nullptr);
  // The status is global to the process, so it is reset for the code that runs next.
  util::SetCloseStatus(false);
}

TEST_F(SCReporterTest, TheQueueIsBounded) {
  // The first report's answer is held until the burst is queued behind it.
  auto arrived = std::make_shared<std::promise<void>>();
  std::future<void> first_arrived = arrived->get_future();
  std::promise<void> burst_queued;
  std::shared_future<void> queued = burst_queued.get_future().share();
  // The promise may be set only once, so the exchange lets just the first request through this
  // branch. Both objects are shared, so copies of the handler use the same ones.
  auto first = std::make_shared<std::atomic<bool>>(true);
  server_.SetHandler([arrived, queued, first](const testsupport::RecordedRequest&) {
    if (first->exchange(false)) {
      arrived->set_value();
      queued.wait_for(std::chrono::seconds(30));
    }
    return Reply{};
  });
  SCReporter::Report("slow", "0");
  ASSERT_EQ(first_arrived.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // With the held report this makes kMaxPending + 200 in all. Exactly kMaxPending may arrive, so
  // the held one counts towards the bound and the last 200 are dropped.
  for (size_t i = 1; i < SCReporter::kMaxPending + 200; ++i)
    SCReporter::Report("burst", std::to_string(i));
  burst_queued.set_value();
  ASSERT_TRUE(server_.WaitForRequests(SCReporter::kMaxPending, 60000));
  // The wait above ends as soon as the bound is reached; this pause would reveal requests beyond
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.RequestCount(), SCReporter::kMaxPending);
}

}  // namespace

namespace {

// Unlike the test with broken replies, where the loop sits between tries, here a request is in
// flight, so closing has to abandon it.
TEST_F(SCReporterTest, CloseReturnsPromptlyWhileTheCollectorNeverAnswers) {
  Reply silent;
  silent.hang = true;  // accepts the request and never replies
  server_.SetReply(kPath, silent);
  SCReporter::Report("unanswered", "1");
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  auto before = std::chrono::steady_clock::now();
  util::SetCloseStatus(true);
  // Waiting for the hung request would take its 10 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(SCReporter::SharedLoop("network_event_loop"), nullptr);
  util::SetCloseStatus(false);
}

}  // namespace
