// The logger and its sinks, and the small utilities.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/foundation/utils/multimap.h"
#include "lookkit/foundation/utils/stopwatch.h"
#include "lookkit/foundation/utils/string_extension.h"
#include "lookkit/foundation/utils/transmitter.h"

namespace {

using tessel::foundation::IllegalStateException;
using tessel::foundation::logger::getTagWithSDK;
using tessel::foundation::logger::ILogger;
using tessel::foundation::logger::Logger;
using tessel::foundation::logger::PlatformLogger;
using tessel::foundation::utils::Multimap;
using tessel::foundation::utils::Stopwatch;
using tessel::foundation::utils::StringExtension;
using tessel::foundation::utils::Transmitter;

// Keeps each line in memory with a mark for the overload that was called: D, E2 or E3. It does not
// look at its own enabled flag when recording, so a line missing from it was held back by Logger.
class RecordingSink : public ILogger {
 public:
  explicit RecordingSink(bool enabled) : enabled_(enabled) {}
  bool get_enabled() override { return enabled_; }
  void set_enabled(bool enabled) override { enabled_ = enabled; }
  void logDebug(const std::string& tag, const std::string& message) override {
    Record("D " + tag + " " + message);
  }
  void logError(const std::string& tag,
                const std::string& message,
                const std::exception& exception) override {
    Record("E3 " + tag + " " + message + " / " + exception.what());
  }
  void logError(const std::string& tag, const std::string& message) override {
    Record("E2 " + tag + " " + message);
  }
  std::vector<std::string> Lines() {
    // The copy is made under the lock, so a caller can compare it while other threads go on
    // logging.
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

 private:
  void Record(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(std::move(line));
  }
  // The flag is read and set without the mutex, so it has to be atomic.
  std::atomic<bool> enabled_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Puts the built-in sink back after each test.
class LoggerTest : public ::testing::Test {
 protected:
  // The sink is shared by the whole process. Without this step, lines from later tests would still
  // go to the sink of a finished one.
  void TearDown() override { Logger::setLogger(std::make_shared<PlatformLogger>()); }
};

TEST_F(LoggerTest, DisabledSinkDropsDebugButNotErrors) {
  auto sink = std::make_shared<RecordingSink>(false);
  Logger::setLogger(sink);
  Logger::d("Cache", "hidden");
  Logger::e("Cache", "shown");
  IllegalStateException failure("boom");
  // Passing an exception leads to the overload with three arguments, hence the E3 line with the
  // cause at its end.
  Logger::e("Cache", "with cause", &failure);
  sink->set_enabled(true);
  Logger::d("Cache", "visible");
  EXPECT_EQ(sink->Lines(),
            (std::vector<std::string>{"E2 LHVN.-Cache shown", "E3 LHVN.-Cache with cause / boom",
                                      "D LHVN.-Cache visible"}));
}

TEST_F(LoggerTest, TagAlwaysCarriesThePrefix) {
  EXPECT_EQ(getTagWithSDK("StringIdMapFile"), "LHVN.-StringIdMapFile");
  EXPECT_EQ(getTagWithSDK(""), "LHVN.-");
}

TEST_F(LoggerTest, ANewSinkReceivesLinesFromEveryThread) {
  auto sink = std::make_shared<RecordingSink>(true);
  // The sink is set on a thread that has ended before the others start, which shows that the
  // setting is not tied to the thread that made it.
  std::thread([&] { Logger::setLogger(sink); }).join();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        Logger::d("T" + std::to_string(t), std::to_string(i));
    });
  for (auto& t : threads)
    t.join();
  // Four threads log 50 lines each. They are joined first, so the count is final, and a lost line
  // would make it less than 200.
  EXPECT_EQ(sink->Lines().size(), 200u);
}

TEST_F(LoggerTest, PlatformLoggerPrintsOneLinePerCallAndTheErrorKind) {
  // The sink is called directly, not through Logger, so the tags are written with their prefix and
  // the sink itself must drop the debug line when disabled.
  PlatformLogger sink;
  testing::internal::CaptureStdout();
  sink.logDebug("LHVN.-A", "one");
  sink.set_enabled(false);
  sink.logDebug("LHVN.-A", "dropped");
  sink.logError("LHVN.-A", "two");
  sink.logError("LHVN.-A", "three", IllegalStateException("bad state"));
  // The exception adds a second line with its full type name and message; errors are printed
  // although the sink is disabled.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "LHVN.-A : one\nLHVN.-A : two\nLHVN.-A : three\n"
            "tessel::foundation::IllegalStateException: bad state\n");
}

TEST(MultimapTest, KeyGroupsStayTogetherInInsertionOrder) {
  Multimap<std::string, int> multimap;
  EXPECT_TRUE(multimap.values().empty());
  multimap.put("a", 1);
  multimap.put("b", 2);
  multimap.put("a", 3);
  multimap.put("a", 1);  // duplicates are kept
  // 2 was put in before 3 but comes after it, because the values are gathered key by key.
  EXPECT_EQ(multimap.values(), (std::vector<int>{1, 3, 1, 2}));
}

TEST(StringExtensionTest, LastIndexOfRegex) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> pattern;
    int32_t expected;
  } cases[] = {
      {"x_v1_v2", "_v[0-9]", 4},
      {"abc", "_v[0-9]", -1},
      {std::nullopt, "_v[0-9]", -1},
      {"x_v1", std::nullopt, -1},
      {"face.model_model", "\\.model|_model|\\.dat", 10},
      {"aaaa", "aa", 2},  // non-overlapping matches: 0 and 2
      {"abc", "(", -1},   // an invalid pattern matches nothing
  };
  // The result is the start of the last match: "_v[0-9]" matches "x_v1_v2" at 1 and 4, and in
  // "face.model_model" the alternatives match at 4 and 10. An absent text or pattern gives -1.
  for (const Case& c : cases) {
    EXPECT_EQ(StringExtension::lastIndexOfRegex(c.text, c.pattern), c.expected)
        << c.text.value_or("<none>") << " / " << c.pattern.value_or("<none>");
  }
}

TEST(StopwatchTest, ReadAtOnceIsSmallAndNeverNegative) {
  const Stopwatch watch = Stopwatch::createStarted();
  const int64_t elapsed = watch.elapsedMillis();
  EXPECT_GE(elapsed, 0);
  // The bound is loose because the thread may be paused between the two calls.
  EXPECT_LT(elapsed, 1000);
}

TEST(TransmitterTest, RunsTasksOnOneThreadInPostingOrderNeverInline) {
  Transmitter& transmitter = Transmitter::getInstance();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> done;
  for (int i = 0; i < 20; ++i) {
    // The index is captured by value because the loop changes it before a task may run. The rest
    // are references to locals, so the test has to wait for the tasks.
    transmitter.post([&, i] {
      std::lock_guard<std::mutex> guard(mutex);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      // Tasks run in posting order on one thread, so when the last one signals, the other 19 have
      // finished.
      if (i == 19)
        done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The last task signals while it still holds the mutex, so taking the lock here also waits for
  // it to let go.
  std::lock_guard<std::mutex> guard(mutex);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], threads[0]);
  }
  // A different thread id shows that post() did not run the task within the call.
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

}  // namespace

namespace {

// A sink that logs through the logger when it is let go of.
class LogsOnRelease : public RecordingSink {
 public:
  LogsOnRelease() : RecordingSink(true) {}
  // This runs when the last reference goes, and it calls back into Logger. If setLogger let go of
  // the old sink while holding a lock that Logger::d needs, the call would never return.
  ~LogsOnRelease() override { Logger::d("Sink", "released"); }
};

TEST_F(LoggerTest, ReplacingASinkThatLogsOnReleaseDoesNotDeadlock) {
  // No local reference is kept, so the logger is the only owner and replacing the sink destroys it
  // at once.
  Logger::setLogger(std::make_shared<LogsOnRelease>());
  auto next = std::make_shared<RecordingSink>(true);
  Logger::setLogger(next);  // the old sink's last line goes to the new one
  // The line arrives here only if the new sink is in place before the old one is destroyed.
  EXPECT_EQ(next->Lines(), std::vector<std::string>{"D LHVN.-Sink released"});
}

}  // namespace
