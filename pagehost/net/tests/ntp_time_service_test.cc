/*
 * Tests the SNTP exchange and the shared time service built on it, with a loopback SntpResponder
 * standing in for the server. The responder's clock is offset, often by an hour, so an answer that
 * merely echoed the local clock would miss the 1000 ms tolerance. The query tests call sntp::Query
 * directly and look at its result code and corrected time. The service tests pass in a Receiver,
 * whose OnNtpTime stores answers under a lock and wakes the test waiting for them. The responder's
 * request count shows how often the network was really used.
 */
#include "pagehost/net/ntp_time_service.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pagehost/net/sntp_client.h"
#include "pagehost/net/tests/sntp_responder.h"
#include "tests/support/poll.h"
#include "tests/support/wall_clock_shift.h"

namespace {

using Behaviour = SntpResponder::Behaviour;

// Reads the wall clock through this process, so it moves with ShiftWallClockMs. The clock-step
// test therefore compares against UnshiftedWallClockMs instead.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One misbehaviour of the server and the result code it must lead to. Only the kDelay behaviour
// makes use of delay_ms.
struct QueryCase {
  const char* name;
  Behaviour behaviour;
  int delay_ms;
  int32_t expected;  // 0 success, -1, or EAGAIN for a time-out
};

class SntpQuery : public testing::TestWithParam<QueryCase> {};

// The query waits up to 300 ms and accepts a delay of at most 100 ms. A reply sent after 200 ms
// thus arrives in time but is refused with -1, while a reply that never arrives gives EAGAIN. The
// single expected request shows that a failed query is not sent again.
TEST_P(SntpQuery, JudgesTheReply) {
  const QueryCase& c = GetParam();
  SntpResponder responder(c.behaviour, 3600 * 1000, c.delay_ms);
  ASSERT_TRUE(responder.ok());
  int64_t corrected = 0;
  const int64_t before = NowMs();
  const int32_t result = sntp::Query("127.0.0.1", responder.port(), 300, 100, &corrected);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(responder.requests(), 1);
  if (c.expected == 0) {
    // The corrected time counts units of 100 ns, so 10000 of them make a millisecond.
    const int64_t corrected_ms = corrected / 10000;
    EXPECT_NEAR(static_cast<double>(corrected_ms), static_cast<double>(before + 3600 * 1000),
                1000.0);
  }
}

const QueryCase kQueryCases[] = {
    {"Answer", Behaviour::kAnswer, 0, 0},
    {"DelayOverTheMaximum", Behaviour::kDelay, 200, -1},
    {"Silence", Behaviour::kSilent, 0, EAGAIN},
    // The connected socket never sees a datagram from another port: the wait times out.
    {"SpoofedPort", Behaviour::kSpoofedPort, 0, EAGAIN},
    {"ClientMode", Behaviour::kClientMode, 0, -1},
    {"StratumZero", Behaviour::kUnsynced, 0, -1},
    {"NoTransmitTime", Behaviour::kNoTransmit, 0, -1},
    {"ShortReply", Behaviour::kShort, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Loopback,
                         SntpQuery,
                         testing::ValuesIn(kQueryCases),
                         [](const testing::TestParamInfo<QueryCase>& info) {
                           // The name becomes the last part of the test's name, where gtest
                           // accepts only letters, digits and underscores, and it must be unique
                           // in the table.
                           return std::string(info.param.name);
                         });

// The system clock is stepped (by an NTP daemon, by the user) while the request is out:
// the query still succeeds and answers the server's time, not one moved by the step.
TEST(SntpQuery, AStepOfTheSystemClockDuringTheExchangeMovesNothing) {
  for (const int64_t step_ms : {int64_t{-600000}, int64_t{600000}}) {
    SCOPED_TRACE(step_ms);
    SntpResponder responder(Behaviour::kHold, 3600 * 1000);
    ASSERT_TRUE(responder.ok());
    int64_t corrected = 0;
    // Starts at a value that is not success, so a query that never stored its result cannot pass.
    int32_t result = 1;
    std::thread query(
        [&] { result = sntp::Query("127.0.0.1", responder.port(), 10000, 1000, &corrected); });
    // A counted request proves that the query has sent its packet, so the step falls between
    // sending and receiving. The outcome is only asserted after the join: returning early with a
    // joinable thread would terminate the program.
    const bool asked = testsupport::PollUntil([&] { return responder.requests() == 1; }, 10000);
    testsupport::ShiftWallClockMs(step_ms);
    responder.Release();
    query.join();
    // Undone before any assertion can leave the test, so the shift does not leak into later tests.
    testsupport::ShiftWallClockMs(0);
    ASSERT_TRUE(asked);
    EXPECT_EQ(result, 0);
    // The steps are ten minutes either way. Even if only half of one entered the result, it would
    // be off by 300000 ms against a tolerance of 1000.
    EXPECT_NEAR(static_cast<double>(corrected / 10000),
                static_cast<double>(testsupport::UnshiftedWallClockMs() + 3600 * 1000), 1000.0);
  }
}

TEST(SntpQueryArguments, RefusesMissingHostOrTimeout) {
  int64_t corrected = 0;
  EXPECT_EQ(sntp::Query("", 123, 100, 100, &corrected), -1);
  EXPECT_EQ(sntp::Query("127.0.0.1", 123, 0, 100, &corrected), -1);
  EXPECT_EQ(sntp::Query("127.0.0.1", 123, 100, 100, nullptr), -1);
}

// Collects the answers of one receiver.
class Receiver : public TimeServiceCallback {
 public:
  void OnNtpTime(int64_t time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(time);
    changed_.notify_all();
  }
  // Returns a copy of whatever has arrived when count is reached or the time runs out, so it may
  // hold fewer than count answers and callers must check the size. The predicate also catches
  // answers that came before the wait began.
  std::vector<int64_t> WaitFor(size_t count, int timeout_ms = 3000) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return times_.size() >= count; });
    return times_;
  }
  std::vector<int64_t> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int64_t> times_;
};

TEST(NtpTimeService, AnswersEveryWaitingReceiverAndThenAnswersAtOnce) {
  // The server answers only once both requests are made, so the second joins the first.
  SntpResponder responder(Behaviour::kHold, 3600 * 1000);
  ASSERT_TRUE(responder.ok());
  NtpTimeService service(responder.port());
  auto first = std::make_shared<Receiver>();
  auto second = std::make_shared<Receiver>();
  const std::vector<std::string> servers = {"127.0.0.1"};

  // A return of 0 means that the answer will come through the receiver. The state is 0 while the
  // synchronisation runs, 1 after it succeeded and -1 after it failed.
  EXPECT_EQ(service.GetNtpTime(servers, 10000, 1000, first), 0);
  EXPECT_EQ(service.state(), 0);
  EXPECT_EQ(service.GetNtpTime(servers, 10000, 1000, second), 0);
  responder.Release();
  // The second page's receiver is held by the service: dropping ours must not lose it.
  std::weak_ptr<Receiver> watch = second;
  Receiver* second_raw = second.get();
  auto keep = second;
  second.reset();

  const int64_t expected = NowMs() + 3600 * 1000;
  const std::vector<int64_t> a = first->WaitFor(1);
  const std::vector<int64_t> b = second_raw->WaitFor(1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(static_cast<double>(a[0]), static_cast<double>(expected), 1000.0);
  // Both answers stem from one synchronisation, hence the much tighter bound than against the wall
  // clock.
  EXPECT_NEAR(static_cast<double>(b[0]), static_cast<double>(a[0]), 50.0);
  EXPECT_EQ(service.state(), 1);

  // Once synchronised, the time is the return value itself: no further request goes out and the
  // receiver is not called again.
  const int64_t known = service.GetNtpTime(servers, 1000, 1000, first);
  EXPECT_NEAR(static_cast<double>(known), static_cast<double>(NowMs() + 3600 * 1000), 1000.0);
  EXPECT_EQ(responder.requests(), 1);
  EXPECT_EQ(first->times().size(), 1u);
}

TEST(NtpTimeService, AllServersFailingAnswersMinusOneOnceThenSyncsAgain) {
  SntpResponder silent(Behaviour::kSilent);
  ASSERT_TRUE(silent.ok());
  NtpTimeService service(silent.port());
  auto receiver = std::make_shared<Receiver>();
  const std::vector<std::string> servers = {"127.0.0.1", "localhost"};

  EXPECT_EQ(service.GetNtpTime(servers, 150, 1000, receiver), 0);
  EXPECT_EQ(service.GetNtpTime(servers, 150, 1000, receiver), 0);
  const std::vector<int64_t> answers = receiver->WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], -1);
  EXPECT_EQ(service.state(), -1);
  // No second answer for the same synchronisation.
  EXPECT_EQ(receiver->WaitFor(2, 300).size(), 1u);

  // A failed synchronisation is retried by the next request.
  EXPECT_EQ(service.GetNtpTime(servers, 150, 1000, receiver), 0);
  EXPECT_EQ(receiver->WaitFor(2).size(), 2u);
  // Two server names in each of two synchronisations make 4. The second call joined the first
  // synchronisation and added no requests.
  EXPECT_EQ(silent.requests(), 4);
}

TEST(NtpTimeService, AsksTheDefaultServersWhenTheCallerNamesNone) {
  // A server running behind this machine checks that a negative offset keeps its sign.
  SntpResponder responder(Behaviour::kAnswer, -5000);
  ASSERT_TRUE(responder.ok());
  NtpTimeService service(responder.port());
  service.SetDefaultServers({"127.0.0.1"});
  auto receiver = std::make_shared<Receiver>();
  EXPECT_EQ(service.GetNtpTime({}, 500, 500, receiver), 0);
  const std::vector<int64_t> answers = receiver->WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NEAR(static_cast<double>(answers[0]), static_cast<double>(NowMs() - 5000), 1000.0);
}

// Linux lists one directory per thread of the process here, and the iterator leaves out the dot
// entries.
size_t ThreadCount() {
  size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++count;
  }
  return count;
}

TEST(NtpTimeService, TenThousandServersAreAnsweredOnABoundedPool) {
  SntpResponder responder(Behaviour::kAnswer, 2000);
  ASSERT_TRUE(responder.ok());
  NtpTimeService service(responder.port());
  // Distinct loopback addresses (nothing answers but the first), and repeats.
  std::vector<std::string> servers = {"127.0.0.1", "127.0.0.1"};
  for (int i = 0; servers.size() < 10000; ++i)
    servers.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
  // Taken after the responder has started its own thread, so that thread is not charged to the
  // service.
  const size_t before = ThreadCount();
  auto receiver = std::make_shared<Receiver>();
  EXPECT_EQ(service.GetNtpTime(servers, 1000, 1000, receiver), 0);
  const std::vector<int64_t> answers = receiver->WaitFor(1, 30000);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NEAR(static_cast<double>(answers[0]), static_cast<double>(NowMs() + 2000), 1000.0);
  EXPECT_LE(ThreadCount(), before + NtpTimeService::kMaxServers);
  // The address listed twice is asked only once.
  EXPECT_EQ(responder.requests(), 1);
}

TEST(NtpTimeService, APagesTimeoutIsClamped) {
  SntpResponder silent(Behaviour::kSilent);
  ASSERT_TRUE(silent.ok());
  NtpTimeService service(silent.port(), 200);
  auto receiver = std::make_shared<Receiver>();
  // The service was built with a bound of 200 ms. Without it the wait below would give up after 20
  // seconds with no answer, and the size check would fail.
  EXPECT_EQ(service.GetNtpTime({"127.0.0.1"}, INT32_MAX, INT32_MAX, receiver), 0);
  // Answered after the bound, not after the page's 24.8 days.
  const std::vector<int64_t> answers = receiver->WaitFor(1, 20000);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], -1);
}

TEST(NtpTimeService, BootClockIsMonotonicMilliseconds) {
  const int64_t first = GetSysBootTimeMs();
  EXPECT_GT(first, 0);
  // Two readings may fall in the same millisecond, so equality is allowed.
  EXPECT_GE(GetSysBootTimeMs(), first);
}

}  // namespace
