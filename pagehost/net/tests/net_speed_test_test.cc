/*
 * Runs NetSpeedTest on downloads from a loopback server and judges it by the reports a Recorder
 * collects. The fixture permits plain http for the loopback host, and MakeTest builds a separate
 * test object with its own timing, URL and folder. Piece counts and delays in the replies set how
 * long a transfer lasts, which decides whether it ends by itself, hits the limit or is still
 * running when a second caller arrives. TestDownloadSpeed blocks, so the overlapping cases run it
 * on extra threads and wait for the server to see a request.
 */
#include "pagehost/net/net_speed_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/girder/tls_policy.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::Reply;

// One call of OnSpeedTestResult with its arrival time. The steady clock makes times from different
// threads comparable and never runs backwards.
struct Report {
  bool done;
  double max, min, average;
  std::chrono::steady_clock::time_point at;
};

class Recorder : public NetStateChangeCallback {
 public:
  void OnNetStateChange(int32_t) override {}
  void OnSpeedTestResult(bool done, double max, double min, double average) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({done, max, min, average, std::chrono::steady_clock::now()});
  }
  // Returns a copy made under the lock, so a test can walk the reports without holding up a
  // delivery.
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

class NetSpeedTestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    girder::SetTlsInsecureHost("127.0.0.1");
  }
  void TearDown() override { girder::SetTlsInsecureHost(""); }

  // The URL comes from the running server, so this is called only after SetUp. Results land in a
  // net_speed_test folder below the directory given here.
  std::unique_ptr<NetSpeedTest> MakeTest(const std::string& path, NetSpeedTest::Timing timing) {
    auto test = std::make_unique<NetSpeedTest>(timing);
    test->SetUrl(server_.Url(path));
    test->SetDownloadDir(dir_.path() + "/");
    return test;
  }

  LoopbackHttpServer server_;
  testsupport::TempDir dir_;
};

TEST_F(NetSpeedTestTest, ReportsWhileDownloadingAndEndsDone) {
  Reply reply;
  // Ten pieces with a 30 ms delay take roughly 300 ms, long enough for interim reports before the
  // final one.
  reply.generated_size = 10 * Reply::kPieceBytes;
  reply.piece_delay_ms = 30;
  server_.SetReply("/big.bin", reply);
  auto test = MakeTest("/big.bin", {100, 20000});
  auto recorder = std::make_shared<Recorder>();

  EXPECT_TRUE(test->TestDownloadSpeed(recorder));
  const std::vector<Report> reports = recorder->reports();
  ASSERT_GE(reports.size(), 3u);
  // Stops one short of the end: every report but the last must be unfinished. The size check above
  // also keeps the loop from passing on an empty list.
  for (size_t i = 0; i + 1 < reports.size(); ++i)
    EXPECT_FALSE(reports[i].done);
  const Report& last = reports.back();
  EXPECT_TRUE(last.done);
  EXPECT_GT(last.average, 0);
  EXPECT_GT(last.min, 0);
  EXPECT_GE(last.max, last.min);
  // A bound no real transfer reaches. It catches a figure left at a huge starting value or divided
  // by almost no elapsed time.
  EXPECT_LT(last.max, 1e6);
  EXPECT_EQ(std::filesystem::file_size(dir_.path() + "/net_speed_test/big.bin"),
            reply.generated_size);
}

TEST_F(NetSpeedTestTest, FailedDownloadStillEndsDoneWithZeroMinimum) {
  Reply reply;
  reply.status = 404;
  server_.SetReply("/missing.bin", reply);
  auto test = MakeTest("/missing.bin", {2000, 20000});
  auto recorder = std::make_shared<Recorder>();

  // True even though the download fails: the return value says that the test was run, and the
  // failure shows only in the figures.
  EXPECT_TRUE(test->TestDownloadSpeed(recorder));
  const std::vector<Report> reports = recorder->reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(reports.back().done);
  // With nothing measured, the minimum must come out as exactly 0 and not as whatever value the
  // search for a minimum starts from.
  EXPECT_EQ(reports.back().min, 0);
  EXPECT_EQ(reports.back().max, 0);
}

TEST_F(NetSpeedTestTest, SlowTransferIsStoppedAfterTheLimit) {
  Reply reply;
  // Unhindered, 200 pieces at 50 ms would take about 10 seconds. Ending in under 5 therefore shows
  // that the limit of 300 stopped the transfer, with slack for a slow machine.
  reply.generated_size = 200 * Reply::kPieceBytes;
  reply.piece_delay_ms = 50;
  server_.SetReply("/slow.bin", reply);
  auto test = MakeTest("/slow.bin", {100, 300});
  auto recorder = std::make_shared<Recorder>();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(test->TestDownloadSpeed(recorder));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(recorder->reports().empty());
  EXPECT_TRUE(recorder->reports().back().done);
  // The part that did arrive must not be left under the final name, where it would look like a
  // complete file.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/net_speed_test/slow.bin"));
}

// A server that never answers, or stalls mid-body, holds the test only until its limit: the
// last report is done and no file is kept.
TEST_F(NetSpeedTestTest, SilentOrStalledServerIsStoppedAtTheLimit) {
  Reply silent;
  silent.hang = true;
  server_.SetReply("/silent.bin", silent);
  Reply stalled;  // one piece, then nothing until the server stops
  // Two pieces are the fewest that leave a gap in mid-body. The hour-long delay far outlasts the
  // test, so only the limit can end it.
  stalled.generated_size = 2 * Reply::kPieceBytes;
  stalled.piece_delay_ms = 3600 * 1000;
  server_.SetReply("/stalled.bin", stalled);
  for (const char* name : {"silent.bin", "stalled.bin"}) {
    // A new test object and recorder for each name keep the first case from influencing the
    // second.
    auto test = MakeTest(std::string("/") + name, {100, 300});
    auto recorder = std::make_shared<Recorder>();
    EXPECT_TRUE(test->TestDownloadSpeed(recorder)) << name;
    ASSERT_FALSE(recorder->reports().empty()) << name;
    EXPECT_TRUE(recorder->reports().back().done) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/net_speed_test/" + name)) << name;
  }
}

TEST_F(NetSpeedTestTest, RefusesNoReceiverAndTheRunningTestsOwnReceiver) {
  Reply reply;
  reply.generated_size = 20 * Reply::kPieceBytes;
  reply.piece_delay_ms = 20;
  server_.SetReply("/big.bin", reply);
  auto test = MakeTest("/big.bin", {100, 20000});
  // The request count of 1 at the end also covers this call: a missing receiver is refused without
  // contacting the server.
  EXPECT_FALSE(test->TestDownloadSpeed(nullptr));

  auto recorder = std::make_shared<Recorder>();
  std::thread first([&] { EXPECT_TRUE(test->TestDownloadSpeed(recorder)); });
  // Waiting for the request makes sure that the first test is under way. Without it, the call
  // below could come first and be accepted.
  ASSERT_TRUE(testsupport::PollUntil([&] { return server_.RequestCount() == 1; }, 3000));
  // Refused at once instead of queued. The 20 pieces at 20 ms keep the first test busy for about
  // 400 ms, so the two calls overlap.
  EXPECT_FALSE(test->TestDownloadSpeed(recorder));
  first.join();
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(NetSpeedTestTest, SecondReceiverWaitsItsTurnAndIsAnswered) {
  Reply reply;
  reply.generated_size = 10 * Reply::kPieceBytes;
  reply.piece_delay_ms = 20;
  server_.SetReply("/big.bin", reply);
  auto test = MakeTest("/big.bin", {100, 20000});
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();

  std::thread a([&] { EXPECT_TRUE(test->TestDownloadSpeed(first)); });
  ASSERT_TRUE(testsupport::PollUntil([&] { return server_.RequestCount() == 1; }, 3000));
  // Started while the first download is running. Unlike the same receiver asking again, a
  // different one is made to wait and then gets a full test of its own, hence two requests in
  // total.
  std::thread b([&] { EXPECT_TRUE(test->TestDownloadSpeed(second)); });
  a.join();
  b.join();

  // The first test ended before the second started: its final report came while the second
  // had not begun, and each receiver saw exactly one final report.
  for (const auto& recorder : {first, second}) {
    const std::vector<Report> reports = recorder->reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().done);
    // Looking at the last report alone would miss an extra final report earlier in the list, so
    // all of them are counted.
    size_t done_count = 0;
    for (const Report& report : reports)
      done_count += report.done ? 1 : 0;
    EXPECT_EQ(done_count, 1u);
  }
  EXPECT_EQ(server_.RequestCount(), 2u);
  // Compares the first receiver's final report with the second's earliest one, which shows that
  // the tests did not overlap. Equal times are allowed because the clock has a finite resolution.
  EXPECT_LE(first->reports().back().at, second->reports().front().at);
}

}  // namespace
