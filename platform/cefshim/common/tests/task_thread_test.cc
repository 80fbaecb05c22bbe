#include "common/task_thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "include/wrapper/cef_closure_task.h"
#include "tests/support/poll.h"

namespace {

using std::chrono::steady_clock;

// A socket pair whose first end the thread watches while idle: each byte is a "call", read
// and answered with the same byte on the thread, as pagehost's renderer thread answers the
// browser's page calls that come while it is idle.
class WatchedThread {
 public:
  WatchedThread() {
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_));
    thread_ = std::make_unique<cefshim::TaskThread>(cefshim::TaskThread::IdleWatch{
        [this](bool* ready) {
          *ready = false;
          ++begins_;
          return fds_[0];
        },
        [this](bool readable) {
          ++ends_;
          char call;
          if (readable && read(fds_[0], &call, 1) == 1) {
            calls_.push_back(call);
            EXPECT_EQ(1, write(fds_[0], &call, 1));
          }
        }});
    thread_->Start();
  }
  ~WatchedThread() {
    thread_->Stop();
    close(fds_[0]);
    close(fds_[1]);
  }

  // Makes one call from the peer's end and waits for its answer.
  bool Call(char call) {
    char answer = 0;
    return write(fds_[1], &call, 1) == 1 && read(fds_[1], &answer, 1) == 1 && answer == call;
  }
  cefshim::TaskThread& thread() { return *thread_; }
  // Read on the thread; the test reads them once the thread has stopped.
  const std::vector<char>& calls() const { return calls_; }
  int begins() const { return begins_; }
  int ends() const { return ends_; }

 private:
  int fds_[2] = {-1, -1};
  std::vector<char> calls_;
  std::atomic<int> begins_{0};
  std::atomic<int> ends_{0};
  std::unique_ptr<cefshim::TaskThread> thread_;
};

// A run of calls back to back (the thread then looks for the next one before it sleeps):
// every call is answered in order, tasks posted during the run run during it, a delayed
// task comes due during it, and once the run is over the thread still wakes for a call and
// for a task.
TEST(TaskThreadTest, ARunOfCallsKeepsTasksAndDelayedTasksRunning) {
  WatchedThread watched;
  std::atomic<int> posted_ran{0};
  std::atomic<bool> delayed_ran{false};
  watched.thread().PostTask(CefCreateClosureTask([&] { delayed_ran = true; }), 20);
  std::vector<char> sent;
  int posted = 0;
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  int i = 0;
  // At least 200 calls, and on until the delayed task has run within the run.
  while ((i < 200 || !delayed_ran) && steady_clock::now() < deadline) {
    const char call = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(watched.Call(call)) << "call " << i;
    sent.push_back(call);
    if (i % 50 == 0 && watched.thread().PostTask(CefCreateClosureTask([&] { ++posted_ran; }), 0))
      ++posted;
    ++i;
  }
  EXPECT_TRUE(delayed_ran) << "a delayed task never came due during a run of calls";
  // The posted tasks run while the calls go on (a thread that only looked at the
  // descriptor during a run would leave them waiting for as long as the calls came).
  const auto posted_deadline = steady_clock::now() + std::chrono::seconds(30);
  while (posted_ran < posted && steady_clock::now() < posted_deadline) {
    ASSERT_TRUE(watched.Call('z'));
    sent.push_back('z');
  }
  EXPECT_EQ(posted, posted_ran.load());

  // Quiet past any run: a call and a task still wake the thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(watched.Call('!'));
  std::atomic<bool> later_ran{false};
  watched.thread().PostTask(CefCreateClosureTask([&] { later_ran = true; }), 0);
  EXPECT_TRUE(testsupport::PollUntil([&] { return later_ran.load(); }, 30000));

  watched.thread().Stop();
  std::vector<char> answered = watched.calls();
  sent.push_back('!');
  EXPECT_EQ(sent, answered);
  // Every look at the descriptor was ended, run or not.
  EXPECT_EQ(watched.begins(), watched.ends());
}

// Once a run of calls is over, tasks that come one at a time (a video frame for the page
// every 33 ms) each find the thread asleep: it does not look for calls without sleeping
// after every task for as long as no call comes.
TEST(TaskThreadTest, TasksAfterARunOfCallsFindTheThreadAsleep) {
  WatchedThread watched;
  // Calls back to back until they make a run (at once on a quiet machine; on a loaded one
  // the calls may come too far apart for a while).
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  do {
    ASSERT_TRUE(watched.Call('r'));
  } while (watched.thread().idle_spins() == 0 && steady_clock::now() < deadline);
  const uint64_t after_run = watched.thread().idle_spins();
  ASSERT_GT(after_run, 0u) << "a run of calls back to back never looked without sleeping";
  constexpr int kTasks = 20;
  for (int i = 0; i < kTasks; ++i) {
    // Far longer apart than one look without sleeping.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic<bool> ran{false};
    watched.thread().PostTask(CefCreateClosureTask([&] { ran = true; }), 0);
    ASSERT_TRUE(testsupport::PollUntil([&] { return ran.load(); }, 30000));
  }
  // The look that ends the run, and one more at most for a task that came during it; a
  // thread descheduled for the whole 20 ms in the middle of a look may add another.
  EXPECT_LT(watched.thread().idle_spins() - after_run, static_cast<uint64_t>(kTasks / 2));
}

}  // namespace
