// Locks, conditions, atomics, the delay queue, looper threads, strategies and executors.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lookkit/foundation/concurrent/atomics.h"
#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/foundation/concurrent/looper_thread.h"
#include "lookkit/foundation/concurrent/scheduler.h"

namespace {

using namespace std::chrono_literals;
using tessel::foundation::concurrent::executor::AsyncExecutor;
using tessel::foundation::concurrent::lock::AtomicBoolean;
using tessel::foundation::concurrent::lock::AtomicLong;
using tessel::foundation::concurrent::lock::Lock;
using tessel::foundation::concurrent::looperthread::CachedLooperThreadStrategy;
using tessel::foundation::concurrent::looperthread::DelayQueue;
using tessel::foundation::concurrent::looperthread::FixedLooperThreadStrategy;
using tessel::foundation::concurrent::looperthread::LooperThread;
using tessel::foundation::concurrent::scheduler::Scheduler;
using tessel::foundation::concurrent::scheduler::SchedulerImpl;

// Polls `done` in short steps until it holds or the deadline passes.
template <typename Pred>
bool WaitFor(Pred done, std::chrono::milliseconds deadline = 5000ms) {
  // The steady clock is not moved by changes to the system time. The condition is tested before
  // the deadline, so one that already holds returns at once, however short the deadline. It runs
  // on the calling thread and must itself synchronise with the threads it watches.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Records the order in which tasks ran.
class Journal {
 public:
  // The name is copied into the task, but the journal is held by pointer and must outlive any run
  // of the task. The lock is needed because the test reads the order while loopers may still be
  // adding to it.
  std::function<void()> Task(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> guard(mutex_);
      order_.push_back(name);
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while tasks go on recording.
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> guard(mutex_);
    return order_;
  }
  size_t Size() { return Order().size(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
};

// Keeps a looper busy until Open().
class Gate {
 public:
  // Reports that the looper has entered the task, then blocks it there. A gate serves one run: a
  // promise can be set once, and a second set_value() throws.
  std::function<void()> Task() {
    return [this] {
      entered_.set_value();
      opened_.wait();
    };
  }
  void WaitEntered() { entered_.get_future().wait(); }
  void Open() { open_.set_value(); }

 private:
  std::promise<void> entered_;
  std::promise<void> open_;
  // Members are initialised in the order they are declared, so `open_` must stay above this line.
  std::shared_future<void> opened_ = open_.get_future().share();
};

// The default keep-alive of a minute is longer than these tests wait, so a pooled thread does not
// expire in the middle of one.
std::shared_ptr<Scheduler> NewCachedScheduler(int64_t keepAliveMillis = 60000) {
  return std::make_shared<SchedulerImpl>(
      std::make_shared<CachedLooperThreadStrategy>(keepAliveMillis));
}

// The first release leaves one acquire outstanding, so the other thread must still wait. The sleep
// gives it time to get in wrongly; a slow machine can hide such an error but cannot make a correct
// lock fail here.
TEST(LockTest, RecursiveAcquireNeedsAsManyReleases) {
  Lock lock;
  lock.acquire();
  lock.acquire();  // does not block
  std::atomic<bool> other{false};
  std::thread t([&] {
    lock.acquire();
    other = true;
    lock.release();
  });
  lock.release();
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(other.load());
  lock.release();
  t.join();
  EXPECT_TRUE(other.load());
}

TEST(LockTest, WithLockReleasesWhenTheSectionThrows) {
  Lock lock;
  EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  // Another thread has to try: the lock is recursive, so this one could take it again even if the
  // exception had left it held.
  std::thread([&] { lock.withLock([] {}); }).join();  // would hang if still held
}

// A signal wakes threads that are already waiting and is not stored for later ones. Waiting times
// are in nanoseconds: the second wait is 20 ms and must run its full length. The lower bound
// allows a millisecond for rounding, and the upper one shows that await(0) did not block.
TEST(ConditionTest, AwaitZeroReturnsPromptlyAndASignalBeforeWaitingIsLost) {
  Lock lock;
  auto condition = lock.newCondition();
  condition->signal();
  lock.acquire();
  const auto start = std::chrono::steady_clock::now();
  condition->await(0);
  condition->await(20 * 1000000LL);  // the earlier signal does not end this wait
  lock.release();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 19ms);
  EXPECT_LT(took, 1000ms);
}

// A negative time waits without limit. `ready` is a plain bool because both threads touch it under
// the lock, and await gives the lock up while waiting, or the signalling section could not enter.
// The loop tests `ready` again after each wake-up and skips the wait if it is already set.
TEST(ConditionTest, UntimedAwaitEndsOnlyOnSignal) {
  Lock lock;
  auto condition = lock.newCondition();
  bool ready = false;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    lock.acquire();
    while (!ready)
      condition->await(-1);
    woke = true;
    lock.release();
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke.load());
  lock.withLock([&] {
    ready = true;
    condition->signal();
  });
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(ConditionTest, TimedAwaitCarriesNanosecondsIntoSeconds) {
  Lock lock;
  auto condition = lock.newCondition();
  lock.acquire();
  const auto start = std::chrono::steady_clock::now();
  // One second and 500000000 ns. Added to a clock reading whose nanosecond part is 700000000, this
  // makes 1200000000, more than the 999999999 a timespec allows, so a second must be carried over.
  condition->await(1500000000LL);
  const auto took = std::chrono::steady_clock::now() - start;
  lock.release();
  EXPECT_GE(took, 1450ms);
  EXPECT_LT(took, 3000ms);
}

TEST(AtomicsTest, BooleanAndLong) {
  AtomicBoolean flag(true);
  EXPECT_TRUE(flag.get_value());
  flag.set_value(false);
  EXPECT_FALSE(flag.get_value());
  AtomicLong ids(0);
  EXPECT_EQ(std::to_string(ids.incrementAndGet()), "1");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        ids.incrementAndGet();
    });
  for (auto& t : threads)
    t.join();
  // One increment on the main thread plus 4 times 1000; a lost update would leave less.
  EXPECT_EQ(ids.get_value(), 4001);
}

// Offers are given as value, then due time. 1 is due at 1 and 2 at 2, while 3 and 4 share 5 and so
// leave in the order they were offered.
TEST(DelayQueueTest, OrdersByDueTimeThenOfferOrderAndClosesForGood) {
  DelayQueue<int> queue;
  queue.offerAt(3, 5);
  queue.offerAt(1, 1);
  queue.offerAt(4, 5);
  queue.offerAt(2, 2);
  for (int expected = 1; expected <= 4; ++expected)
    EXPECT_EQ(queue.take(), std::optional<int>(expected));
  // This one never comes due, so the empty answer from take() can come only from close(). The
  // final count of zero shows that closing dropped it and that a later offer is ignored.
  queue.offerAt(5, std::numeric_limits<int64_t>::max());
  queue.close();
  EXPECT_FALSE(queue.take().has_value());
  queue.offerAt(6, 0);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

// The fields are value, due time and sequence. Equality and hash use the first two, while the
// comparator also uses the sequence to break ties, so `a` and `b` are equal and yet ordered. The
// comparator must therefore not be used to test for equality.
TEST(DelayQueueTest, HolderEqualityIgnoresTheSequence) {
  using Holder = DelayQueue<int>::Holder;
  DelayQueue<int>::HolderComparator compare;
  const Holder a{7, 100, 1}, b{7, 100, 2}, c{7, 101, 3};
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(compare(a, b), -1);
  EXPECT_EQ(compare(b, a), 1);
  EXPECT_EQ(compare(a, a), 0);
  EXPECT_EQ(compare(c, a), 1);
  EXPECT_EQ(a.toString(), "Holder(value=7, endTimeMillis=100)");
}

TEST(ExecutorTest, DelayOrderZeroBeforeHundredTiesInOrderNegativeAtOnce) {
  auto scheduler = NewCachedScheduler();
  auto executor = scheduler->newExecutor();
  Journal journal;
  // Delays far longer than a pause between two submissions can be, so the due times keep
  // the order the test means on a busy machine.
  executor->submit(2000, journal.Task("late"));
  executor->submit(0, journal.Task("now"));
  ASSERT_TRUE(WaitFor([&] { return journal.Size() == 2; }));
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"now", "late"}));

  Journal ties;
  Gate gate;
  // Holds the looper so that all seven tasks are queued before any can run. Without it, "zero"
  // could run before "negative" was submitted.
  executor->submit(0, gate.Task());
  gate.WaitEntered();
  for (int i = 0; i < 5; ++i)
    executor->submit(2000, ties.Task(std::to_string(i)));
  executor->submit(0, ties.Task("zero"));
  // Submitted after "zero" but expected before it: a delay below zero is not raised to zero, which
  // would put it behind by offer order.
  executor->submit(-1000, ties.Task("negative"));
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return ties.Size() == 7; }));
  EXPECT_EQ(ties.Order(), (std::vector<std::string>{"negative", "zero", "0", "1", "2", "3", "4"}));
}

TEST(ExecutorTest, AMessageDueNowRunsWhileTheLooperSleepsUntilALaterOne) {
  auto scheduler = NewCachedScheduler();
  auto executor = scheduler->newExecutor();
  Journal journal;
  executor->submit(10000, journal.Task("later"));
  std::this_thread::sleep_for(10ms);  // the looper is asleep until the later one
  executor->submit(0, journal.Task("now"));
  // The wait is far shorter than the 10 seconds of the first task, so this passes only if the new
  // message wakes the sleeping looper.
  ASSERT_TRUE(WaitFor([&] { return journal.Size() == 1; }, 2000ms));
  EXPECT_EQ(journal.Order(), std::vector<std::string>{"now"});
}

// The largest delay added to the current time would overflow and, if it wrapped, turn into a time
// long past and run at once. Clamped, the message stays in the queue, which the pending count of 1
// confirms. The smallest delay is the opposite end and runs without waiting.
TEST(ExecutorTest, AnOverflowingDelayIsClampedNotRunAtOnce) {
  auto scheduler = NewCachedScheduler();
  auto executor = std::static_pointer_cast<SchedulerImpl::ExecutorImpl>(scheduler->newExecutor());
  Journal journal;
  executor->submit(std::numeric_limits<int64_t>::max(), journal.Task("never"));
  executor->submit(std::numeric_limits<int64_t>::min(), journal.Task("first"));
  executor->submit(0, journal.Task("second"));
  ASSERT_TRUE(WaitFor([&] { return journal.Size() == 2; }));
  // Gives "never" time to run wrongly before the order is read.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(executor->looperThread()->pendingCount(), 1u);
}

TEST(ExecutorTest, ShutdownCancelsOnlyPendingTasks) {
  AsyncExecutor executor;
  Journal journal;
  Gate gate;
  // The task notes "running" after the gate opens, hence after the shutdown, which shows that a
  // task already started is left to finish.
  executor.execute([&, task = gate.Task()] {
    task();
    journal.Task("running")();
  });
  gate.WaitEntered();
  executor.execute(journal.Task("pending1"));
  executor.execute(journal.Task("pending2"));
  executor.shutdown();
  gate.Open();
  executor.execute(journal.Task("after"));  // an executor that was shut down still runs work
  ASSERT_TRUE(WaitFor([&] { return journal.Size() == 2; }));
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"running", "after"}));
}

// One thread in the strategy means both executors share a queue, so cancel() has to pick out its
// own executor's messages. "first" is queued ahead of "second"; had it survived, it would stand
// first in the journal.
TEST(ExecutorTest, CancelOfOneMainExecutorLeavesTheOthersMessages) {
  auto scheduler = std::make_shared<SchedulerImpl>(std::make_shared<FixedLooperThreadStrategy>(1));
  auto first = scheduler->newExecutor();
  auto second = scheduler->newExecutor();
  Journal journal;
  Gate gate;
  first->submit(0, gate.Task());
  gate.WaitEntered();
  first->submit(0, journal.Task("first"));
  second->submit(0, journal.Task("second"));
  first->cancel();
  first->cancel();  // nothing pending: no change
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return journal.Size() == 1; }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(journal.Order(), std::vector<std::string>{"second"});
  scheduler->destroy();
}

// An exception that leaves a thread's function ends the whole process, so the looper must catch it
// around each task. The second task shows that the same executor carries on.
TEST(ExecutorTest, ATaskThatThrowsDoesNotStopTheLooper) {
  AsyncExecutor executor;
  Journal journal;
  executor.execute([] { throw std::runtime_error("task failure"); });
  executor.execute(journal.Task("next"));
  EXPECT_TRUE(WaitFor([&] { return journal.Size() == 1; }));
}

TEST(LooperThreadTest, DestroyDropsPendingAndLaterMessages) {
  auto thread = std::make_shared<LooperThread>();
  Journal journal;
  // Due at the largest time, so it is surely still waiting when destroy() is called.
  thread->post(nullptr, std::numeric_limits<int64_t>::max(), journal.Task("pending"));
  thread->destroy();
  EXPECT_TRUE(thread->isDestroyed());
  thread->post(nullptr, 0, journal.Task("late"));
  EXPECT_EQ(thread->pendingCount(), 0u);
  // With the thread joined, no task can still be running, so the journal's size is final.
  thread.reset();  // joins the stopped thread
  EXPECT_EQ(journal.Size(), 0u);
}

TEST(StrategyTest, FixedStrategyOfOneThreadAlwaysGivesIt) {
  FixedLooperThreadStrategy strategy(1);
  auto first = strategy.get();
  EXPECT_EQ(strategy.get(), first);
  EXPECT_EQ(strategy.get(), first);
  strategy.destroy();
}

TEST(StrategyTest, CachedStrategyReusesARecycledThreadAndExpiresAnIdleOne) {
  // Kept a minute, the recycled thread is there for the next get; kept 40 ms, it expires.
  CachedLooperThreadStrategy strategy(60000);
  auto thread = strategy.get();
  strategy.recycle(thread);
  EXPECT_EQ(strategy.get(), thread);
  EXPECT_FALSE(thread->isDestroyed());
  // The new time is set while the thread is out of the pool and applies when it is handed back on
  // the next line.
  strategy.set_keepAliveMillis(40);
  strategy.recycle(thread);
  EXPECT_TRUE(WaitFor([&] { return thread->isDestroyed(); }));
  // `thread` still owns the old looper, so a new one cannot get the same address, and different
  // pointers do mean a different thread.
  EXPECT_NE(strategy.get(), thread);  // gone from the pool
}

TEST(StrategyTest, AnExecutorHandsItsThreadBackWhenItGoesAway) {
  auto scheduler = NewCachedScheduler();
  auto first = std::static_pointer_cast<SchedulerImpl::ExecutorImpl>(scheduler->newExecutor());
  auto thread = first->looperThread();
  // Drops the only reference to the executor, whose destruction returns the thread to the pool.
  // The local `thread` keeps the looper for comparison, and the task below shows that it was
  // handed back still running.
  first.reset();
  auto second = std::static_pointer_cast<SchedulerImpl::ExecutorImpl>(scheduler->newExecutor());
  EXPECT_EQ(second->looperThread(), thread);
  Journal journal;
  second->submit(0, journal.Task("runs"));
  EXPECT_TRUE(WaitFor([&] { return journal.Size() == 1; }));
}

TEST(StrategyTest, TheIoSchedulersKeepAliveCanBeShortened) {
  using tessel::foundation::concurrent::scheduler::ioSchedulerFactory;
  using tessel::foundation::concurrent::scheduler::kIoKeepAliveMillis;
  using tessel::foundation::concurrent::scheduler::setIoKeepAliveMillis;
  // Shortens a setting shared by the whole process, so it is put back at the end. The check in
  // between is an EXPECT, which goes on after a failure and so still reaches that line.
  setIoKeepAliveMillis(30);
  auto executor = std::static_pointer_cast<SchedulerImpl::ExecutorImpl>(
      ioSchedulerFactory().get_value()->get()->newExecutor());
  auto thread = executor->looperThread();
  executor.reset();  // handed back to the pool, idle from now on
  EXPECT_TRUE(WaitFor([&] { return thread->isDestroyed(); }));
  setIoKeepAliveMillis(kIoKeepAliveMillis);
}

}  // namespace
