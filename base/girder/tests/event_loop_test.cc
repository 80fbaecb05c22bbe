#include "base/girder/event_loop.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/poll.h"

namespace {

using girder::EventLoop;

// Waits until every task posted before it on a one-thread loop has run.
void Drain(EventLoop& loop, int mode = EventLoop::kDispatch) {
  std::promise<void> done;
  loop.Post([&] { done.set_value(); }, mode);
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(EventLoopTest, OneThreadRunsForeignPostsInOrderForBothModes) {
  for (int mode : {EventLoop::kDispatch, EventLoop::kStrand}) {
    EventLoop loop("order", 1);
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i)
      loop.Post([&seen, i] { seen.push_back(i); }, mode);
    Drain(loop, mode);
    ASSERT_EQ(seen.size(), 200u) << mode;
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(seen[i], i) << mode;
  }
}

TEST(EventLoopTest, DispatchFromOwnTaskRunsBeforePostReturns) {
  EventLoop loop("nested", 1);
  std::vector<std::string> steps;
  loop.Post([&] {
    steps.push_back("outer start");
    loop.Post([&] { steps.push_back("inner"); }, EventLoop::kDispatch);
    steps.push_back("outer end");
  });
  Drain(loop);
  EXPECT_EQ(steps, (std::vector<std::string>{"outer start", "inner", "outer end"}));
}

TEST(EventLoopTest, StrandPostFromOwnTaskRunsAfterTheTask) {
  EventLoop loop("strand", 1);
  std::vector<std::string> steps;
  std::promise<void> inner_ran;
  loop.Post(
      [&] {
        steps.push_back("outer start");
        loop.Post(
            [&] {
              steps.push_back("inner");
              inner_ran.set_value();
            },
            EventLoop::kStrand);
        steps.push_back("outer end");
      },
      EventLoop::kStrand);
  ASSERT_EQ(inner_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(steps, (std::vector<std::string>{"outer start", "outer end", "inner"}));
}

TEST(EventLoopTest, UnknownModesNeverRun) {
  EventLoop loop("modes", 1);
  std::atomic<int> ran{0};
  for (int mode : {0, 3, -1, 42})
    loop.Post([&] { ++ran; }, mode);
  Drain(loop);
  EXPECT_EQ(ran.load(), 0);
}

TEST(EventLoopTest, EmptyTasksAreDroppedAndHeldTasksAreCopied) {
  EventLoop loop("empty", 1);
  void (*no_function)() = nullptr;
  for (int mode : {EventLoop::kDispatch, EventLoop::kStrand}) {
    loop.Post(EventLoop::Task(), mode);
    loop.Post(no_function, mode);
  }
  std::atomic<int> ran{0};
  const EventLoop::Task held = [&] { ++ran; };
  loop.Post(held);
  loop.Post(held, EventLoop::kStrand);
  Drain(loop, EventLoop::kStrand);
  Drain(loop);
  EXPECT_EQ(ran.load(), 2);
  ASSERT_TRUE(held);
  held();
  EXPECT_EQ(ran.load(), 3);
}

TEST(EventLoopTest, StrandSerialisesAcrossSeveralThreads) {
  EventLoop loop("pool", 4);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<int> seen;
  for (int i = 0; i < 300; ++i) {
    loop.Post(
        [&, i] {
          if (++inside > 1)
            ++overlaps;
          seen.push_back(i);
          --inside;
        },
        EventLoop::kStrand);
  }
  Drain(loop, EventLoop::kStrand);
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(seen.size(), 300u);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(seen[i], i);
}

TEST(EventLoopTest, DestructorWaitsForRunningTaskAndDropsQueuedOnes) {
  std::atomic<bool> finished{false};
  std::atomic<int> queued_ran{0};
  std::promise<void> started;
  testing::internal::CaptureStderr();
  {
    EventLoop loop("stop", 1);
    // Running long enough that the loop is being destroyed before it ends, however the
    // machine schedules this thread.
    loop.Post([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      finished = true;
    });
    for (int i = 0; i < 5; ++i)
      loop.Post([&] { ++queued_ran; });
    started.get_future().wait();
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(queued_ran.load(), 0);
  EXPECT_EQ(err, "~EventLoop\nJoin\n");
}

TEST(EventLoopTest, DestructorJoinsEveryThread) {
  testing::internal::CaptureStderr();
  { EventLoop loop("three", 3); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "~EventLoop\nJoin\nJoin\nJoin\n");
}

TEST(EventLoopTest, LastOwnerDroppedInsideOwnTaskDoesNotDeadlock) {
  auto loop = std::make_shared<EventLoop>("self", 1);
  std::promise<void> released;
  std::shared_future<void> released_future = released.get_future().share();
  std::promise<void> done;
  // The task waits until the test has let go, so that its copy is the last owner; the
  // test holds its own while it posts, as any caller of Post must.
  loop->Post([owner = loop, released_future, &done]() mutable {
    released_future.wait();
    owner.reset();  // destroys the loop on its own worker thread
    done.set_value();
  });
  loop.reset();
  released.set_value();
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(EventLoopTest, ReleaseReturnsAtOnceAndDestroysLater) {
  auto* loop = new EventLoop("release", 1);
  std::promise<void> started;
  std::promise<void> go_on;
  std::shared_future<void> go_on_future = go_on.get_future().share();
  std::promise<void> finished;
  loop->Post([&, go_on_future] {
    started.set_value();
    go_on_future.wait();  // still running while Release is called and returns
    finished.set_value();
  });
  started.get_future().wait();
  loop->Release();  // must not wait for the running task
  go_on.set_value();
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the detached thread end
}

// A loop whose threads cannot all be created fails its construction; the process goes on.
// The child runs as a user of its own with a task limit that lets two threads start.
TEST(EventLoopTest, ThreadsThatCannotAllStartFailTheConstruction) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the child as a user of its own under a task limit";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit counts every task of the child: itself and the helper threads a runtime may
    // run (ThreadSanitizer starts one in a fork's child and may start one at the first thread
    // created), so one thread is started first and what runs then is counted.
    std::thread([] {}).join();
    const auto tasks = [] {
      return static_cast<rlim_t>(
          std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
    };
    const rlim_t before = tasks();
    const uid_t unused = 61234;
    if (setgroups(0, nullptr) != 0 || setgid(unused) != 0 || setuid(unused) != 0)
      _exit(3);
    const rlimit limit{before + 2, before + 2};  // what runs already and two threads
    if (setrlimit(RLIMIT_NPROC, &limit) != 0)
      _exit(4);
    try {
      girder::EventLoop loop("limited", 8);
      _exit(1);  // every thread started: the limit did not hold
    } catch (const std::system_error&) {
    }
    // The limit is lifted by the threads' end: a smaller loop starts again. A joined thread
    // leaves the count a moment after the join returns, together with its /proc entry.
    if (!testsupport::PollUntil([&] { return tasks() <= before; }, 10000))
      _exit(5);
    try {
      girder::EventLoop again("limited", 2);
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
