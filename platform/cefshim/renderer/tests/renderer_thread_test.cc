/*
 * Posts tasks to TID_RENDERER from the thread that holds a ScopedRendererThread, from a second
 * thread, and after that scope has ended. Posting only queues a task; RunUntilIdle runs what is
 * queued, on the calling thread. The tasks count their runs and destructions in atomics owned by
 * each test, which tells a task that ran from one that was merely released.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "testing/renderer_fakes.h"

namespace {

class FlagTask : public CefTask {
 public:
  FlagTask(std::atomic<int>* ran, std::atomic<int>* destroyed) : ran_(ran), destroyed_(destroyed) {}
  ~FlagTask() override { ++*destroyed_; }
  void Execute() override {
    in_context = CefV8Context::InContext();
    on_renderer = CefCurrentlyOn(TID_RENDERER);
    ++*ran_;
  }
  // This and on_renderer start at the values the test doesn't expect, so a task that never ran
  // can't pass.
  bool in_context = true;
  bool on_renderer = false;

 private:
  std::atomic<int>* ran_;
  std::atomic<int>* destroyed_;
  IMPLEMENT_REFCOUNTING(FlagTask);
};

TEST(RendererThreadTest, PostedTasksRunOnTheRendererThreadWithoutAContext) {
  std::atomic<int> ran{0}, destroyed{0};
  cefshim::fakes::FakeRendererPage page;
  {
    cefshim::fakes::ScopedRendererThread renderer;
    EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
    CefRefPtr<FlagTask> task = new FlagTask(&ran, &destroyed);
    {
      // The context is entered only while posting and left before the task runs, so in_context
      // shows whether a task inherits its poster's context.
      cefshim::ScopedV8Context scope(page.context().get());
      ASSERT_TRUE(CefPostTask(TID_RENDERER, task.get()));
    }
    bool posted_from_other = false;
    std::thread other([&] {
      EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
      posted_from_other = CefPostTask(TID_RENDERER, new FlagTask(&ran, &destroyed));
    });
    // The join orders the other thread's write to the plain bool before the read below.
    other.join();
    EXPECT_TRUE(posted_from_other);
    EXPECT_EQ(0, ran.load());
    EXPECT_EQ(2u, renderer.RunUntilIdle());
    EXPECT_EQ(2, ran.load());
    EXPECT_FALSE(task->in_context);
    EXPECT_TRUE(task->on_renderer);
  }
  // The local reference to the first task ends with the block, so both destructions can be counted
  // only here.
  EXPECT_EQ(2, destroyed.load());
}

TEST(RendererThreadTest, PostAfterTheThreadEndedFailsAndReleasesTheTask) {
  std::atomic<int> ran{0}, destroyed{0};
  { cefshim::fakes::ScopedRendererThread renderer; }
  EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
  EXPECT_FALSE(CefPostTask(TID_RENDERER, new FlagTask(&ran, &destroyed)));
  EXPECT_EQ(0, ran.load());
  EXPECT_EQ(1, destroyed.load());
}

TEST(RendererThreadTest, TasksPendingAtTheEndAreReleasedUnrun) {
  std::atomic<int> ran{0}, destroyed{0};
  {
    cefshim::fakes::ScopedRendererThread renderer;
    ASSERT_TRUE(CefPostTask(TID_RENDERER, new FlagTask(&ran, &destroyed)));
  }
  EXPECT_EQ(0, ran.load());
  EXPECT_EQ(1, destroyed.load());
}

}  // namespace
