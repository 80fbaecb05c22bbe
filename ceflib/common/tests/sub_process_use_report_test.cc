#include "ceflib/common/sub_process_use_report.h"

#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ceflib/common/use_report_record.h"
#include "ceflib/common/util/json_read.h"
#include "tests/support/other_user.h"

namespace bip = boost::interprocess;

namespace {

using Clock = std::chrono::steady_clock;

// A browser-side queue of the real shape under a name of this test, removed afterwards.
class BrowserQueue {
 public:
  explicit BrowserQueue(const std::string& uuid)
      : name_(comm::UseReportQueueName(static_cast<uint32_t>(getpid()), uuid)) {
    bip::message_queue::remove(name_.c_str());
    queue_ = std::make_unique<bip::message_queue>(bip::create_only, name_.c_str(),
                                                  comm::kUseReportMaxMessages,
                                                  sizeof(comm::UseReportRecord));
  }
  ~BrowserQueue() { bip::message_queue::remove(name_.c_str()); }
  // Waits up to |timeout_ms| for one record.
  bool Receive(comm::UseReportRecord* record, int timeout_ms) {
    bip::message_queue::size_type size = 0;
    unsigned int priority = 0;
    auto until = boost::posix_time::microsec_clock::universal_time() +
                 boost::posix_time::milliseconds(timeout_ms);
    return queue_->timed_receive(record, sizeof(*record), size, priority, until) &&
           size == sizeof(*record);
  }

 private:
  std::string name_;
  std::unique_ptr<bip::message_queue> queue_;
};

std::string UniqueUuid(const char* tag) {
  return std::string("test-") + tag + "-" + std::to_string(getpid());
}

TEST(SubProcessUseReportTest, PayloadLengthCountsTheNulAndIsCutAt4095) {
  struct Case {
    size_t characters;
    uint32_t length;
  } cases[] = {{0, 1}, {10, 11}, {4094, 4095}, {4095, 4095}, {5000, 4095}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    comm::UseReportRecord record;
    std::memset(&record, 0x7F, sizeof(record));
    std::string text(c.characters, 'x');
    EXPECT_EQ(comm::SetUseReportPayload(&record, text.c_str()), 0);
    EXPECT_EQ(record.payload_length, c.length);
    EXPECT_EQ(record.payload_kind, 8u);
    const size_t copied = std::min<size_t>(c.characters, 4095);
    EXPECT_EQ(std::string(record.payload, copied), text.substr(0, copied));
    EXPECT_EQ(record.payload[copied], '\0');
  }
  comm::UseReportRecord record;
  record.payload_length = 99;
  EXPECT_EQ(comm::SetUseReportPayload(&record, nullptr), -1);
  EXPECT_EQ(record.payload_length, 0u);
}

TEST(SubProcessUseReportTest, ReportTextCarriesTheFiguresAndFlags) {
  CefRefPtr<comm::SubProcessUseReport> report(new comm::SubProcessUseReport());
  EXPECT_EQ(report->GetMainProcessId(), "");
  EXPECT_EQ(report->GetIpcUuid(), "");
  report->Start(false, 1, "12", "uuid-1", "renderer");
  EXPECT_EQ(report->GetMainProcessId(), "12");
  EXPECT_EQ(report->GetIpcUuid(), "uuid-1");
  EXPECT_EQ(report->interval(), 2);
  EXPECT_FALSE(report->HasTimers());
  report->SetInClassroom(true);

  struct Case {
    double memory_in, memory_out;
  } cases[] = {{12.5, 12.5}, {-1, 0}, {1048577, 0}};
  for (const Case& c : cases) {
    Json::Value root;
    ASSERT_TRUE(util::ParseJsonObject(report->BuildReportText(1.25, c.memory_in), &root));
    EXPECT_EQ(root["processid"].asInt(), getpid());
    EXPECT_EQ(root["process_type"].asString(), "renderer");
    EXPECT_DOUBLE_EQ(root["cpu_usage"].asDouble(), 1.25);
    EXPECT_DOUBLE_EQ(root["memory_usage"].asDouble(), c.memory_out);
    EXPECT_TRUE(root["is_in_classroom"].asBool());
    EXPECT_FALSE(root["is_extension_run"].asBool());
    EXPECT_FALSE(root["enable_sticker"].asBool());
  }
}

TEST(SubProcessUseReportTest, StartsOnlyWithBothIdentifiers) {
  EXPECT_FALSE(comm::SubProcessUseReport::StartWithCloudSettings("", "uuid", "extension"));
  EXPECT_FALSE(comm::SubProcessUseReport::StartWithCloudSettings("12", "", "extension"));
  EXPECT_FALSE(comm::SubProcessUseReport::GetInstance()->HasTimers());
  EXPECT_EQ(comm::SubProcessUseReport::GetInstance()->GetIpcUuid(), "");
}

TEST(SubProcessUseReportTest, OpensTheBrowsersQueueOnceItExists) {
  const std::string uuid = UniqueUuid("late");
  CefRefPtr<comm::SubProcessUseReport> report(new comm::SubProcessUseReport());
  report->Start(false, 5, std::to_string(getpid()), uuid, "renderer");
  // No queue yet: nothing is sent, nothing is created, the next tick tries again.
  EXPECT_FALSE(report->SendReport("{}"));
  EXPECT_FALSE(report->SendReport("{}"));
  BrowserQueue queue(uuid);
  const std::string text = report->BuildReportText(0.5, 10);
  ASSERT_TRUE(report->SendReport(text));
  comm::UseReportRecord record;
  ASSERT_TRUE(queue.Receive(&record, 1000));
  EXPECT_EQ(record.destination_pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(record.sender_pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(record.code, 20u);
  EXPECT_EQ(record.payload_kind, 8u);
  EXPECT_EQ(record.payload_length, text.size() + 1);
  EXPECT_EQ(std::string(record.payload), text);
}

// The queue's name is on the command lines of the browser's children, which every user of
// the machine can read: another user may make a queue of that name before the browser
// does. A child never opens such a queue: its header and lock are the other user's to
// write, and what it is sent the other user reads.
TEST(SubProcessUseReportTest, AQueueAnotherUserMadeUnderTheNameIsNotUsed) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  const std::string uuid = UniqueUuid("other");
  const std::string name = comm::UseReportQueueName(static_cast<uint32_t>(getpid()), uuid);
  bip::message_queue::remove(name.c_str());
  const int made = testsupport::RunAsOtherUser([&] {
    try {
      bip::message_queue queue(bip::create_only, name.c_str(), comm::kUseReportMaxMessages,
                               sizeof(comm::UseReportRecord), bip::permissions(0666));
      return 0;
    } catch (...) {
      return 1;
    }
  });
  ASSERT_NE(made, testsupport::kCannotActAsOtherUser) << "cannot switch to uid 65534";
  ASSERT_EQ(made, 0);
  CefRefPtr<comm::SubProcessUseReport> report(new comm::SubProcessUseReport());
  report->Start(false, 5, std::to_string(getpid()), uuid, "renderer");
  EXPECT_FALSE(report->SendReport(report->BuildReportText(0.5, 10)));
  bip::message_queue theirs(bip::open_only, name.c_str());
  EXPECT_EQ(theirs.get_num_msg(), 0u);
  bip::message_queue::remove(name.c_str());
}

// A sampling interval of weeks from the cloud settings gives the report timer its longest
// period instead of one that overflowed.
TEST(SubProcessUseReportTest, IntervalsOfWeeksStartTheTimerWithoutOverflow) {
  for (int seconds : {2147484, std::numeric_limits<int>::max()}) {
    CefRefPtr<comm::SubProcessUseReport> report(new comm::SubProcessUseReport());
    report->Start(true, seconds, std::to_string(getpid()), UniqueUuid("weeks"), "renderer");
    EXPECT_EQ(report->interval(), seconds);
    report->OnTimerInit();  // the start timer's task, now
    EXPECT_TRUE(report->HasTimers());
    report->Stop();
    EXPECT_FALSE(report->HasTimers());
  }
}

TEST(SubProcessUseReportTest, StartedWithIntervalOneReportsEveryTwoSeconds) {
  const std::string uuid = UniqueUuid("timed");
  BrowserQueue queue(uuid);
  CefRefPtr<comm::SubProcessUseReport> report(new comm::SubProcessUseReport());
  Clock::time_point started = Clock::now();
  report->Start(true, 1, std::to_string(getpid()), uuid, "renderer");
  EXPECT_TRUE(report->HasTimers());
  comm::UseReportRecord record;
  // Measured from the start, which no delay in receiving can shorten: 1000 ms before the
  // report timer exists, then one whole interval (2 s) per record.
  ASSERT_TRUE(queue.Receive(&record, 30000));
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(2500));
  ASSERT_TRUE(queue.Receive(&record, 30000));
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(4500));
  Json::Value root;
  ASSERT_TRUE(util::ParseJsonObject(record.payload, &root));
  EXPECT_EQ(root["process_type"].asString(), "renderer");
  report->Start(false, 1, std::to_string(getpid()), uuid, "renderer");
  EXPECT_FALSE(report->HasTimers());
}

}  // namespace
