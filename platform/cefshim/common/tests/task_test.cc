/*
 * Checks task posting, thread identity, object lifetime, CHECK failures and crash keys. The UI
 * thread is played by a queue that the test itself drains with RunUntilIdle, so the order of UI
 * tasks does not hang on scheduling. File and worker tasks run on real threads, so those tests
 * poll an atomic up to a deadline or stop the thread before looking at the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_crash_util.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/cef_urlrequest.h"
#include "include/cefshim/backend.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// Reports its own destruction through a counter that the test owns, which can still be read once
// the object is gone. The counter must outlive the object.
class Counter : public CefBaseRefCounted {
 public:
  explicit Counter(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Counter() override { ++*destroyed_; }
  void Add(int n) { total += n; }
  int total = 0;

 private:
  std::atomic<int>* destroyed_;
  IMPLEMENT_REFCOUNTING(Counter);
};

// Registers a hand-run queue as the UI thread for one test.
class ScopedUiRunner {
 public:
  ScopedUiRunner() : runner_(std::make_shared<cefshim::ManualThreadRunner>()) {
    cefshim::RegisterThreadRunner(TID_UI, runner_);
  }
  ~ScopedUiRunner() { cefshim::UnregisterThreadRunner(TID_UI); }
  cefshim::ManualThreadRunner& runner() { return *runner_; }

 private:
  std::shared_ptr<cefshim::ManualThreadRunner> runner_;
};

TEST(CefTaskTest, BindKeepsRefCountedObjectsAliveUntilTheTaskRan) {
  ScopedUiRunner ui;
  std::atomic<int> destroyed{0};
  Counter* counter = new Counter(&destroyed);
  CefRefPtr<Counter> keep = counter;
  // Bind gets a raw pointer and has to take its own reference, because the test drops its last one
  // before the task runs.
  EXPECT_TRUE(CefPostTask(TID_UI, base::Bind(&Counter::Add, counter, 5)));
  keep = nullptr;
  EXPECT_EQ(0, destroyed.load());  // the task holds it
  EXPECT_EQ(1u, ui.runner().RunUntilIdle());
  EXPECT_EQ(1, destroyed.load());
}

TEST(CefTaskTest, CurrentlyOnFollowsTheRegisteredRunner) {
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  ScopedUiRunner ui;
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  // Starts as true so that the check fails if the other thread does not write its answer.
  bool other_thread_on_ui = true;
  std::thread([&] { other_thread_on_ui = CefCurrentlyOn(TID_UI); }).join();
  EXPECT_FALSE(other_thread_on_ui);
  EXPECT_FALSE(CefCurrentlyOn(TID_IO));
}

TEST(CefTaskTest, PostingToAThreadThatIsNotSetUpFailsAndReleasesTheTask) {
  std::atomic<int> destroyed{0};
  {
    CefRefPtr<Counter> counter = new Counter(&destroyed);
    EXPECT_FALSE(CefPostTask(TID_IO, base::Bind(&Counter::Add, counter.get(), 1)));
    EXPECT_FALSE(CefPostTask(TID_RENDERER, [] {}));
  }
  EXPECT_EQ(1, destroyed.load());
}

TEST(CefTaskTest, TasksRunInPostingOrderAndDelayedOnesWhenDue) {
  ScopedUiRunner ui;
  std::vector<int> order;
  // Due in 2 s: not yet due at the first run however slow the machine is until then.
  CefPostDelayedTask(
      TID_UI, [&] { order.push_back(3); }, 2000);
  CefPostTask(TID_UI, [&] { order.push_back(1); });
  CefPostTask(TID_UI, [&] {
    order.push_back(2);
    CefPostTask(TID_UI, [&] { order.push_back(4); });  // posted while running: runs too
  });
  // Three tasks run: 1, 2 and the 4 that was posted while 2 ran. The delayed 3 stays queued
  // although it was posted first.
  EXPECT_EQ(3u, ui.runner().RunUntilIdle());
  EXPECT_EQ((std::vector<int>{1, 2, 4}), order);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (order.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    ui.runner().RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ((std::vector<int>{1, 2, 4, 3}), order);
}

TEST(CefTaskTest, FileThreadStartsOnDemandAndKnowsItself) {
  // 0 means the task has not run yet, 1 that both identity checks held, 2 that one did not.
  std::atomic<int> state{0};
  ASSERT_TRUE(CefPostTask(TID_FILE_USER_BLOCKING, [&] {
    state = CefCurrentlyOn(TID_FILE_USER_BLOCKING) && !CefCurrentlyOn(TID_UI) ? 1 : 2;
  }));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (state == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(1, state.load());
  cefshim::StopDefaultThreads();
  EXPECT_FALSE(CefCurrentlyOn(TID_FILE_USER_BLOCKING));
}

TEST(CefTaskTest, WorkerThreadRefusesTasksAfterStop) {
  cefshim::WorkerThread worker("test");
  worker.Start();
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.PostTask(CefCreateClosureTask([&] { ran = true; }), 0));
  worker.Stop();
  // Stop must not return before the task already queued has run.
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(worker.PostTask(CefCreateClosureTask([] {}), 0));
}

TEST(CefTaskTest, StaticEntryPointsAnswerEmptyWithoutABackend) {
  // The empty answers below hold only while no backend is registered, so the test ends here if one
  // is.
  ASSERT_EQ(nullptr, cefshim::GetBrowserBackend());
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(CefWindowInfo(), nullptr, "about:blank",
                                             CefBrowserSettings(), nullptr, nullptr));
  EXPECT_EQ(nullptr, CefCookieManager::GetGlobalManager(nullptr).get());
  EXPECT_EQ(nullptr, CefRequestContext::GetGlobalContext().get());
}

// Fixes the text a failed check prints: the condition, then either the streamed text or, for
// CHECK_EQ, both values. A passing check goes on without printing its streamed text.
TEST(CefCheckDeathTest, FailedCheckNamesTheCondition) {
  int a = 1, b = 2;
  EXPECT_DEATH(CHECK(a == b) << "extra", "Check failed: a == b\\. extra");
  EXPECT_DEATH(CHECK_EQ(a, b), "Check failed: a == b \\(1 vs\\. 2\\)");
  CHECK(a != b) << "not written";
  CHECK_LT(a, b);
}

// No UI runner is registered in this test, so the condition is false on the test's own thread.
TEST(CefCheckDeathTest, ThreadCheckMacroFailsOffTheUiThread) {
  EXPECT_DEATH(CHECK(CefCurrentlyOn(TID_UI)), "Check failed: CefCurrentlyOn\\(TID_UI\\)\\. ");
}

TEST(CefCrashKeysTest, KeysAreSetReplacedClearedAndCut) {
  // Starts from an empty set, since a key left by another test would change the size checked
  // below.
  cefshim::ClearCrashKeys();
  CefSetCrashKeyValue("bid", "1");
  CefSetCrashKeyValue("bid", "2");
  CefSetCrashKeyValue("long", std::string(300, 'x'));
  CefSetCrashKeyValue("gone", "v");
  CefSetCrashKeyValue("gone", "");
  auto keys = cefshim::GetCrashKeys();
  // "bid" and "long" remain, because setting "gone" to an empty string removed it. The 300
  // characters of "long" are cut to 256.
  EXPECT_EQ(2u, keys.size());
  EXPECT_EQ("2", keys["bid"]);
  EXPECT_EQ(256u, keys["long"].size());
}

}  // namespace
