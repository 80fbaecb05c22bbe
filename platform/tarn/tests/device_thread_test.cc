#include "platform/tarn/src/device_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// A device callback may stop its own device on the very first frame, before Start has
// returned: the stop must find the thread that runs it. Each round starts a body that stops
// its own thread at once; the rounds give the body many chances to run before Start ends.
TEST(TarnDeviceThread, ABodyThatStopsItsOwnThreadAtOnceFindsItRunning) {
  for (int round = 0; round < 200; ++round) {
    tarn::DeviceThread thread;
    // Owned by the body as well: the stopped thread is detached and may end after this round.
    auto stopped = std::make_shared<std::promise<bool>>();
    std::future<bool> result = stopped->get_future();
    thread.Start("self-stop",
                 [&thread, stopped](tarn::StopSignal&) { stopped->set_value(thread.Stop()); });
    ASSERT_TRUE(result.get()) << "round " << round;
  }
}

}  // namespace
