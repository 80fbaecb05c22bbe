#include "app/quit_signals.h"

#include <signal.h>

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <vector>

#include "tests/support/poll.h"

namespace {

// The handling of |signal| now.
void (*HandlerOf(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(QuitSignalsTest, TheFirstSignalIsCalledFromTheLoopOnceAndLaterOnesAreDropped) {
  std::vector<int> calls;
  {
    QuitSignals quitSignals([&](int signal) { calls.push_back(signal); });
    ASSERT_TRUE(quitSignals.installed());
    ASSERT_EQ(raise(SIGHUP), 0);  // the process lives on
    EXPECT_TRUE(calls.empty());   // nothing runs inside the handler
    EXPECT_TRUE(testsupport::PollUntil(
        [&] {
          QCoreApplication::processEvents();
          return !calls.empty();
        },
        10000));
    EXPECT_EQ(calls, std::vector<int>{SIGHUP});

    // The handler wrote each signal before raise returned: the next passes of the loop read
    // them.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    for (int pass = 0; pass < 3; ++pass)
      QCoreApplication::processEvents();
    EXPECT_EQ(calls, std::vector<int>{SIGHUP});
  }
  // The default handling is back.
  EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_DFL);
}

TEST(QuitSignalsTest, SignalNames) {
  EXPECT_EQ(QuitSignals::signalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(QuitSignals::signalName(SIGINT), "SIGINT");
  EXPECT_EQ(QuitSignals::signalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(QuitSignals::signalName(SIGUSR1), QString::number(SIGUSR1));
}

}  // namespace
