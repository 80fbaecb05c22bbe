/*
 * Checks when CLocalLog's lines reach the disk and which old files it removes. Lines wait in
 * memory until ten have gathered, the flush interval ticks or release() is called, and the tests
 * look at the file on either side of each of these. The log is one shared instance, so the fixture
 * releases it before and after each test.
 */
#include "app/local_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <regex>

#include "app/qos_report.h"
#include "app/qsimple_event.h"
#include "app/tests/app_test_env.h"
#include "tests/support/poll.h"

namespace {

std::string FileText(const QString& path) {
  return testsupport::ReadFile(path.toStdString());
}

int LineCount(const std::string& text) {
  int count = 0;
  // Counts line ends, so a line without its CR LF is not counted.
  for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos + 2))
    ++count;
  return count;
}

void SetAgeDays(const std::string& path, int days) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= days * 24 * 3600;
  times[1] = times[0];
  // lutimes dates a link itself and leaves its target's time alone.
  ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

class LocalLogTest : public ::testing::Test {
 protected:
  void SetUp() override { CLocalLog::release(); }
  void TearDown() override {
    CLocalLog::release();
    // The interval is static and outlives the instance, so a test's short one must not reach the
    // next test.
    CLocalLog::setFlushIntervalMs(30000);
  }
};

TEST_F(LocalLogTest, NineLinesWaitAndTheTenthFlushesAll) {
  CLocalLog* log = CLocalLog::instance();
  const QString path = log->logFilePath();
  for (int i = 0; i < 9; ++i)
    log->write(QString("line %1").arg(i));
  // Gives a flush that comes too early time to show; the regular tick is 30 seconds away.
  usleep(300 * 1000);
  EXPECT_EQ(LineCount(FileText(path)), 0);
  log->write("line 9");
  EXPECT_TRUE(testsupport::PollUntil([&] { return LineCount(FileText(path)) == 10; }, 5000));
}

TEST_F(LocalLogTest, TheFlushTickWritesFewerThanTenLines) {
  CLocalLog::setFlushIntervalMs(100);
  CLocalLog* log = CLocalLog::instance();
  const QString path = log->logFilePath();
  log->write("alone");
  // Sleeping runs no Qt events, and the file has to stay empty although the interval passes; the
  // line comes once PumpUntil is at work.
  usleep(100 * 1000);
  EXPECT_EQ(FileText(path), "");
  EXPECT_TRUE(apptest::PumpUntil(
      [&] { return FileText(path).find("alone\r\n") != std::string::npos; }, 5000));
}

TEST_F(LocalLogTest, ReportLineHasTheTimePrefixAndCrLf) {
  reportQosEvent("runApp start", "");
  const QString path = CLocalLog::instance()->logFilePath();
  const std::regex line(R"(\d\d/\d\d \d\d:\d\d:\d\d_\d{3} qos event_id=runApp start, msg=\r\n)");
  // regex_match covers the whole text, so the file must hold exactly this line, already there
  // without polling.
  EXPECT_TRUE(std::regex_match(FileText(path), line)) << FileText(path);
  struct stat folder {};
  ASSERT_EQ(stat(apptest::LogFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(LocalLogTest, ReleaseWritesPendingLinesAndJoinsTheWriter) {
  CLocalLog* log = CLocalLog::instance();
  const QString path = log->logFilePath();
  log->writef("%s-%d", "pending", 7);
  CLocalLog::release();
  EXPECT_NE(FileText(path).find("pending-7\r\n"), std::string::npos);
}

TEST_F(LocalLogTest, RetentionTouchesOnlyOldLogFiles) {
  testsupport::TempDir outside;
  const std::string target = outside.WriteFile("log_target.txt", "x");
  // Old enough to be removed itself, should the clean-up follow the link to it.
  SetAgeDays(target, 10);
  const std::string folder = apptest::LogFolder() + "/";
  QDir().mkpath(QString::fromStdString(folder));
  // Age alone is not enough: a file goes only if it is a regular one named log_*.txt. The ages of
  // 8 and 6 days lie on either side of the limit.
  struct Case {
    const char* name;
    int age_days;
    bool link;
    bool kept;
  } cases[] = {
      {"log_20200101_000000_000.txt", 8, false, false},
      {"log_recent.txt", 6, false, true},
      {"notes.txt", 30, false, true},
      {"log_keep.dat", 30, false, true},
      {"log_link.txt", 30, true, true},
  };
  for (const Case& c : cases) {
    const std::string path = folder + c.name;
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else {
      QFile file(QString::fromStdString(path));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("old\r\n");
    }
    // The file was closed at the end of the block above; a later flush would reset the time set
    // here.
    SetAgeDays(path, c.age_days);
  }
  // Creating the instance runs the clean-up, which is done when it returns.
  CLocalLog::instance();
  for (const Case& c : cases) {
    struct stat st {};
    // lstat looks at the link itself, not at its target.
    EXPECT_EQ(lstat((folder + c.name).c_str(), &st) == 0, c.kept) << c.name;
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
}

TEST(QSimpleEventTest, WaitResults) {
  QSimpleEvent event;
  // The results are 0 for a set event, 1 for a timeout and 2 for a negative time.
  EXPECT_EQ(event.wait(10), 1);
  event.set();
  EXPECT_EQ(event.wait(0), 0);
  EXPECT_EQ(event.wait(0), 1);  // auto-reset
  EXPECT_EQ(event.wait(-5), 2);
}

}  // namespace
