// The heartbeat schedule and the connection owner's heart operations.
#include <chrono>

#include <gtest/gtest.h>

#include "ceflib/common/ipc/client_handler.h"
#include "ceflib/common/ipc/ipc_heart.h"

namespace {

using ipc::IPCHeart;
using std::chrono::milliseconds;

TEST(IPCHeart, BeatsFromItsStartEveryIntervalUntilStopped) {
  // Times are passed in rather than read from a clock, so the test never sleeps and can hit the
  // exact edge of an interval.
  const IPCHeart::Clock::time_point t0{};
  IPCHeart heart;
  EXPECT_TRUE(heart.stopped());
  EXPECT_FALSE(heart.TakeBeat(t0));
  heart.Start(t0);
  struct Case {
    int atMs;
    bool beat;
  };
  // A beat is due 2000 ms after the last one: 1999 is too early, 2000 is on time, and 4100 still
  // beats although it comes late.
  const Case cases[] = {{0, true}, {1999, false}, {2000, true}, {3000, false}, {4100, true}};
  for (const Case& c : cases)
    EXPECT_EQ(heart.TakeBeat(t0 + milliseconds(c.atMs)), c.beat) << c.atMs;
  heart.Stop();
  heart.Stop();  // stopping a stopped heart changes nothing
  EXPECT_TRUE(heart.stopped());
  EXPECT_FALSE(heart.TakeBeat(t0 + milliseconds(10000)));
  // A start again beats at once.
  heart.Start(t0 + milliseconds(10000));
  EXPECT_TRUE(heart.TakeBeat(t0 + milliseconds(10000)));
}

// No channel is opened here, so the heart's state must follow these calls alone.
TEST(ClientHandler, ResetHeartStartsWhatStopHeartStopped) {
  ipc::ClientHandler handler;
  EXPECT_FALSE(handler.IsHeartBeating());
  handler.ResetHeart();
  EXPECT_TRUE(handler.IsHeartBeating());
  handler.StopHeart();
  EXPECT_FALSE(handler.IsHeartBeating());
  handler.ResetHeart();
  EXPECT_TRUE(handler.IsHeartBeating());
}

}  // namespace
