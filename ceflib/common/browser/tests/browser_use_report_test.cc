/*
 * Drives BrowserUseReport from both ends. Records enter through its interprocess queue as a child
 * process would send them, are combined with fixed measurements into samples, and come out as
 * listener calls or as an HTTP batch received by a loopback server. Several tests set intervals of
 * 100 seconds, to keep the report's own timers out of the way, and call the timer methods
 * themselves; others wait for the real timers. The queue exists only after the report has been
 * switched on, so that must come before any record is sent.
 */
#include "ceflib/common/browser/browser_use_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/os/queue_registry.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/use_report_record.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/text_time.h"
#include "platform/cefshim/testing/fake_threads.h"

namespace bip = boost::interprocess;

namespace {

// The figures are chosen to show rounding to three decimals: 1.23449 is expected as 1.234 and
// 100.0005 as 100.001, while os_cpu is expected back unrounded as 20.123456.
comm::UsageMeasurements Fixed() {
  comm::UsageMeasurements m;
  m.main_cpu = 1.23449;
  m.main_memory = 100.0005;
  m.os_cpu = 20.123456;
  m.total_memory = 8192;
  m.os_memory = 6144;
  return m;
}

// Keeps the last figures and a call count. The count is atomic because the callback can come from
// a timer while the test thread polls it; the machine's CPU and memory figures are not kept.
class RecordingListener : public comm::ReportListener {
 public:
  void OnReportInfoUpdated(double total_memory,
                           double os_cpu,
                           double os_memory,
                           double cpu,
                           double memory) override {
    last_total = total_memory;
    last_cpu = cpu;
    last_memory = memory;
    calls++;  // last: a reader that sees the count sees the figures
  }
  std::atomic<int> calls{0};
  double last_total = 0, last_cpu = 0, last_memory = 0;
};

// Gives each test its own server, configuration and report, the report being idle until
// SetConfig() is called.
class UseReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running first, because its address goes into the configuration written
    // next.
    ASSERT_TRUE(server_.Start());
    env_.WriteConfig("{\"vesper_host\":\"" + server_.BaseUrl() +
                     "\",\"vesper_bid\":\"bid9\",\"version\":\"3.1.0\"}");
    report_ = new comm::BrowserUseReport(Fixed);
  }
  void TearDown() override {
    // Shutdown comes before the reference is dropped, so that timers and queue are stopped while
    // the report is still held.
    report_->Shutdown();
    report_ = nullptr;
  }
  // A child process's send: the JSON text in a whole record, as pagehost writes it.
  void Send(const std::string& text, bool with_nul = true) {
    // open_only throws when the queue does not exist, so SetConfig(true, ...) must have been
    // called before.
    bip::message_queue queue(bip::open_only, comm::BrowserUseReport::QueueName().c_str());
    comm::UseReportRecord record;
    std::memset(&record, 0, sizeof(record));
    record.code = 20;
    record.payload_kind = 8;
    if (with_nul) {
      // Copying one byte less than the field keeps the last zero from the memset as terminator; a
      // longer text is cut.
      std::strncpy(record.payload, text.c_str(), sizeof(record.payload) - 1);
    } else {
      // Spaces fill the field to its end, so no NUL stops the reader, and to a JSON parser they
      // are harmless whitespace. The text must fit in the payload.
      std::memset(record.payload, ' ', sizeof(record.payload));
      std::memcpy(record.payload, text.data(), text.size());
    }
    queue.send(&record, sizeof(record), 0);
    sent_++;
  }
  // Compares running totals for the whole test, so one wait covers all earlier sends. Records with
  // unusable text count as handled too; otherwise the routing test would never get past its wait.
  bool WaitHandled() {
    return cloudtest::WaitFor([&] { return report_->RecordsHandled() >= sent_; });
  }

  cloudtest::CloudEnv env_;
  testsupport::LoopbackHttpServer server_;
  CefRefPtr<comm::BrowserUseReport> report_;
  int sent_ = 0;
};

TEST_F(UseReportTest, IntervalsAreClamped) {
  // Sampling is raised to at least 2, and the report interval to at least the sampling one: {1, 0}
  // gives 2 and 2, {10, 5} gives 10 and 10, and {3, 60} stays as it is.
  struct Case {
    int sampling, report, want_sampling, want_report;
  } cases[] = {{1, 0, 2, 2}, {10, 5, 10, 10}, {3, 60, 3, 60}};
  for (const Case& c : cases) {
    report_->SetConfig(false, c.sampling, c.report);
    EXPECT_EQ(report_->sampling_interval(), c.want_sampling);
    EXPECT_EQ(report_->report_interval(), c.want_report);
  }
  EXPECT_FALSE(report_->HasTimers());
  EXPECT_FALSE(report_->HasQueue());
}

// Cloud settings may name intervals of weeks (or any 32-bit number of seconds): the timers
// then wait their longest instead of getting a period that overflowed.
TEST_F(UseReportTest, IntervalsOfWeeksStartTimersWithoutOverflow) {
  // 2147484 seconds are 2147484000 ms, just above the signed 32-bit limit of 2147483647, so this
  // is the smallest whole number of seconds that overflows there. The second value is the largest
  // a setting can hold.
  for (int seconds : {2147484, std::numeric_limits<int32_t>::max()}) {
    CefRefPtr<comm::BrowserUseReport> report = new comm::BrowserUseReport(Fixed);
    RecordingListener listener;
    report->AddListener(&listener);
    report->SetConfig(true, seconds, seconds);
    // The configured value is kept as given; just the timer's wait is limited.
    EXPECT_EQ(report->sampling_interval(), seconds);
    // The starters' tasks (of the first generation), run now instead of after their delays.
    report->StartFeed(0);
    // Starting the feed calls the listener at once, without waiting for the first period.
    EXPECT_EQ(listener.calls.load(), 1);
    report->StartSampling(0);
    report->StartReport(0);
    EXPECT_TRUE(report->HasTimers());
    // The listener lives on the stack and is destroyed before the report's reference, so it has to
    // be taken out first.
    report->RemoveListener(&listener);
    report->Shutdown();
  }
}

TEST_F(UseReportTest, WithTheReportOffListenersStillGetTheBrowsersAndMachinesFigures) {
  RecordingListener listener;
  report_->AddListener(&listener);
  report_->SetConfig(false, 2, 2);
  // Waits for the real feed timer, hence the generous limit.
  ASSERT_TRUE(cloudtest::WaitFor([&] { return listener.calls >= 1; }, 15000));
  EXPECT_DOUBLE_EQ(listener.last_total, 8192);
  EXPECT_DOUBLE_EQ(listener.last_cpu, 1.234);
  EXPECT_DOUBLE_EQ(listener.last_memory, 100.001);
  // Nothing is kept for the collector, and no queue is made.
  EXPECT_TRUE(report_->PendingSamples().empty());
  EXPECT_FALSE(report_->HasQueue());
  // Switched on, the report itself feeds them; switched off without listeners, nothing runs.
  report_->SetConfig(true, 100, 100);
  EXPECT_TRUE(report_->HasQueue());
  // Removed before the report is switched off, because a remaining listener would by itself keep
  // the feed timer going.
  report_->RemoveListener(&listener);
  report_->SetConfig(false, 100, 100);
  EXPECT_FALSE(report_->HasTimers());
}

TEST_F(UseReportTest, QueueIsPrivateRecordedAndRemovedAtShutdown) {
  std::string name = comm::BrowserUseReport::QueueName();
  EXPECT_EQ(name, "send_" + std::to_string(getpid()) + "_" + util::GetProcessGuid());
  report_->SetConfig(true, 100, 100);
  ASSERT_TRUE(report_->HasQueue());
  EXPECT_TRUE(report_->HasTimers());
  struct stat st;
  // On Linux the queue's shared memory appears as a file under /dev/shm, so stat() shows both
  // whether it exists and who may open it.
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string record = env_.home().runtime_dir() + "/Tutorly_Vararor/queues/" + name;
  // rfind() with position 0 tests for a prefix: the record must begin with the creator's process
  // id and a space.
  EXPECT_EQ(testsupport::ReadFile(record).rfind(std::to_string(getpid()) + " ", 0), 0u);
  // The sweep leaves a live creator's queue alone.
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 0);
  EXPECT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);

  // Disabling stops every timer but keeps the queue; enabling starts new timers.
  report_->SetConfig(false, 100, 100);
  EXPECT_FALSE(report_->HasTimers());
  EXPECT_TRUE(report_->HasQueue());
  report_->SetConfig(true, 100, 100);
  EXPECT_TRUE(report_->HasTimers());

  report_->Shutdown();
  EXPECT_FALSE(report_->HasTimers());
  // stat() has to fail now, which shows that the shared memory was removed and not merely closed.
  EXPECT_NE(stat(("/dev/shm/" + name).c_str(), &st), 0);
  EXPECT_EQ(testsupport::ReadFile(record), "");
}

TEST_F(UseReportTest, SweepRemovesQueuesOfDeadCreators) {
  // The block below closes its handle at once, but the shared memory stays, as Boost removes a
  // queue only on request. That leaves the orphan the sweep should find.
  std::string name = "send_999999_dead";
  { bip::message_queue queue(bip::create_only, name.c_str(), 1, 16); }
  std::string folder = env_.home().runtime_dir() + "/Tutorly_Vararor/queues";
  ASSERT_TRUE(plat::RecordQueueCreator(name));
  // Rewrite the record as a creator that no longer runs (same pid, other start time).
  std::string path = folder + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  // This process id is alive, so the sweep can tell that the creator is gone only by comparing the
  // start time, here 1. That guards against a reused process id.
  fprintf(f, "%d 1\n", getpid());
  fclose(f);
  EXPECT_EQ(plat::RemoveQueuesOfDeadCreators(), 1);
  struct stat st;
  EXPECT_NE(stat(("/dev/shm/" + name).c_str(), &st), 0);
  EXPECT_NE(stat(path.c_str(), &st), 0);
  // The name becomes part of a file path, so one containing a slash must be refused.
  EXPECT_FALSE(plat::IsRecordableQueueName("../x"));
  EXPECT_FALSE(plat::IsRecordableQueueName("a/b"));
}

TEST_F(UseReportTest, RecordsAreRoutedByTypeAndTheLastWins) {
  report_->SetConfig(true, 100, 100);
  ASSERT_TRUE(report_->HasQueue());
  Send("{\"processid\":1,\"process_type\":\"renderer\",\"cpu_usage\":5,\"memory_usage\":50}");
  Send(
      "{\"processid\":1,\"process_type\":\"renderer\",\"cpu_usage\":2.5,\"memory_usage\":20,"
      "\"is_in_classroom\":true}");
  Send("{\"processid\":2,\"process_type\":\"renderer\",\"cpu_usage\":1,\"memory_usage\":1}");
  Send(
      "{\"processid\":3,\"process_type\":\"extension\",\"cpu_usage\":3,\"memory_usage\":30,"
      "\"is_extension_run\":true}");
  Send("{\"processid\":5,\"process_type\":\"flash\",\"cpu_usage\":0.25,\"memory_usage\":4}");
  Send("{\"processid\":6,\"cpu_usage\":0.5,\"memory_usage\":6,\"enable_sticker\":1}");
  Send("not json at all");
  Send("[{\"processid\":7,\"process_type\":\"gpu\",\"cpu_usage\":90}]");
  // No NUL in the text field: read within its 4096 bytes.
  Send("{\"processid\":4,\"process_type\":\"gpu\",\"cpu_usage\":4,\"memory_usage\":40}", false);
  ASSERT_TRUE(WaitHandled());

  RecordingListener listener;
  report_->AddListener(&listener);
  // Added twice on purpose: the single call expected below shows that a listener is registered
  // once.
  report_->AddListener(&listener);
  report_->OnTimerSampling();
  auto samples = report_->PendingSamples();
  ASSERT_EQ(samples.size(), 1u);
  comm::UsageSample s = samples.begin()->second;
  // Process 1 counts with its second record alone, so the renderers give 2.5 + 1 = 3.5 CPU and 20
  // + 1 = 21 memory.
  EXPECT_DOUBLE_EQ(s.renderer_cpu, 3.5);
  EXPECT_DOUBLE_EQ(s.renderer_memory, 21);
  // Stays at 4 because the record wrapped in a JSON array, with its 90, is ignored.
  EXPECT_DOUBLE_EQ(s.gpu_cpu, 4);
  EXPECT_DOUBLE_EQ(s.extension_cpu, 3);
  // The flash record and the one without a type both land here: 0.25 + 0.5 = 0.75 CPU, and 4 + 6 =
  // 10 memory.
  EXPECT_DOUBLE_EQ(s.util_cpu, 0.75);
  EXPECT_DOUBLE_EQ(s.util_memory, 10);
  EXPECT_DOUBLE_EQ(s.main_cpu, 1.234);
  EXPECT_DOUBLE_EQ(s.main_memory, 100.001);
  EXPECT_DOUBLE_EQ(s.os_cpu, 20.123456);
  // The 11.25 is 3.5 + 4 + 3 + 0.75 from the child processes; the sum 12.48449 rounds to 12.484.
  EXPECT_DOUBLE_EQ(s.cpu, 12.484);  // summed before rounding: 1.23449 + 11.25
  EXPECT_TRUE(s.in_classroom);
  EXPECT_TRUE(s.extension_run);
  EXPECT_FALSE(s.enable_sticker);  // 1 is not a boolean
  EXPECT_EQ(listener.calls, 1);
  EXPECT_DOUBLE_EQ(listener.last_total, 8192);
  EXPECT_DOUBLE_EQ(listener.last_cpu, s.cpu);

  // The tables were emptied: the next sample has the browser's figures only.
  report_->RemoveListener(&listener);
  report_->OnTimerSampling();
  EXPECT_EQ(listener.calls, 1);
  // Samples are keyed by second, so the last entry is the newest whether it replaced the first
  // sample or was added after it.
  s = report_->PendingSamples().rbegin()->second;
  EXPECT_DOUBLE_EQ(s.cpu, s.main_cpu);
  EXPECT_DOUBLE_EQ(s.memory, s.main_memory);
  EXPECT_FALSE(s.in_classroom);
}

TEST_F(UseReportTest, ReportBatchReachesTheCollectorOnTheUiThread) {
  // Holds tasks posted to the UI thread until RunUntilIdle(), which lets the test look at the
  // state between hand-over and sending.
  cefshim::fakes::FakeThreads threads;
  report_->OnTimerReport();  // no samples: nothing is sent
  EXPECT_EQ(threads.RunUntilIdle(), 0u);
  // The same second replaces the first (a machine that paused this thread across a second
  // boundary keeps both).
  const uint64_t second_before = util::NowMs() / 1000;
  report_->OnTimerSampling();
  report_->OnTimerSampling();
  // Is 1 when the clock shows the same second before and after both calls; they then share one
  // key, and 3 - 1 = 2 samples are expected in the end. Otherwise all 3 are.
  const size_t same_second = util::NowMs() / 1000 == second_before ? 1 : 0;
  // Waits for a later second, so that the third sample gets a key of its own instead of replacing
  // the newest.
  ASSERT_TRUE(cloudtest::WaitFor(
      [&] { return util::NowMs() / 1000 > report_->PendingSamples().rbegin()->first; }, 2000));
  // Set before the third sample, which is the item whose category is examined below.
  report_->SetVideoTagRender(true);
  report_->OnTimerSampling();
  const size_t expected = 3 - same_second;
  ASSERT_EQ(report_->PendingSamples().size(), expected);
  report_->OnTimerReport();
  EXPECT_TRUE(report_->PendingSamples().empty());
  EXPECT_EQ(server_.RequestCount(), 0u);  // handed to the UI thread first
  threads.RunUntilIdle();
  ASSERT_TRUE(server_.WaitForRequests(1, 5000));
  testsupport::RecordedRequest r = server_.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/log/sentry/v2/api/vesper/batch/");
  Json::Value batch;
  ASSERT_TRUE(util::ParseJsonObject(r.body, &batch)) << r.body;
  // Compares the raw text, because the parsed value would not show the order of the members.
  EXPECT_EQ(r.body.rfind("{\"ev_type\":\"batch\",\"list\":[{\"bid\":\"bid9\"", 0), 0u) << r.body;
  const Json::Value& event = batch["list"][0];
  EXPECT_EQ(event["ev_type"].asString(), "flexible");
  EXPECT_EQ(event["vesper_web_id"].asString(), util::GetMachineId());
  const Json::Value& items = event["flexible_data_list"];
  ASSERT_EQ(items.size(), expected);
  // The samples leave in the order of their seconds, oldest first.
  EXPECT_LT(items[0]["timestamp"].asInt(), items[1]["timestamp"].asInt());
  const Json::Value& item = items[static_cast<Json::ArrayIndex>(expected - 1)];
  EXPECT_EQ(item["metrics"].size(), 14u);
  EXPECT_DOUBLE_EQ(item["metrics"]["main_process_cpu"].asDouble(), 1.234);
  EXPECT_DOUBLE_EQ(item["metrics"]["os_use_memory"].asDouble(), 6144);
  EXPECT_TRUE(item["metrics"]["cpu"].isDouble());
  EXPECT_EQ(item["metrics_type"].asString(), "custom");
  EXPECT_EQ(item["event_name"].asString(), "use_report");
  const Json::Value& category = item["category"];
  EXPECT_EQ(category["os_type"].asString(), "win");
  EXPECT_EQ(category["app_version"].asString(), "3.1.0");
  EXPECT_EQ(category["is_video_tag_render"].asString(), "true");
  EXPECT_EQ(category["is_in_classroom"].asString(), "false");
  EXPECT_EQ(category.size(), 14u);
}

TEST_F(UseReportTest, TimersSendABatchOnTheirOwn) {
  report_->SetConfig(true, 2, 2);
  // Sampling from 1 s + 2 s, the first report at 2 s + 2 s.
  ASSERT_TRUE(server_.WaitForRequests(1, 8000));
  // The first sample is due at 3 s and the first report at 4 s, so the batch cannot be empty; slow
  // timing may add more samples, hence the lower bound.
  Json::Value batch;
  ASSERT_TRUE(util::ParseJsonObject(server_.Requests()[0].body, &batch));
  EXPECT_GE(batch["list"][0]["flexible_data_list"].size(), 1u);
}

}  // namespace
