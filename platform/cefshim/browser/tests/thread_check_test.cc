// The layer's methods that belong to one engine thread check it first: with DCHECKs on (as
// in CI's test build), a call from another thread fails at once instead of racing.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "browser/context.h"
#include "include/base/cef_logging.h"
#include "include/cefshim/thread_registry.h"

namespace cefshim {
namespace {

class ThreadCheckDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DCHECK_IS_ON())
      GTEST_SKIP() << "DCHECKs are off in this build (TUTORLY_DCHECK_ALWAYS_ON)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test's own thread is the UI thread.
    RegisterThreadRunner(TID_UI, std::make_shared<ManualThreadRunner>());
  }
  void TearDown() override { UnregisterThreadRunner(TID_UI); }
};

TEST_F(ThreadCheckDeathTest, ContextOnTheUiThreadPassesAndFromAnotherThreadFails) {
  Context context;
  EXPECT_TRUE(context.Browsers().empty());
  EXPECT_EQ(nullptr, context.FindBrowser(1));
  EXPECT_DEATH(std::thread([&context] { context.Browsers(); }).join(),
               "Check failed: CefCurrentlyOn\\(TID_UI\\)");
}

}  // namespace
}  // namespace cefshim
