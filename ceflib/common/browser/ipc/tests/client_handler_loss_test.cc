// The connection's loss handling with listeners coming and going on other threads, reports
// of replaced channels, and calls after giving up. The plain connection starts no program:
// losses are reported as the channel would report them.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/ipc/client_handler.h"
#include "ceflib/common/ipc/data_handle_client.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "tests/support/poll.h"
#include "tests/support/separation_listener.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::SeparationListener;

// Keeps the method replies its connection decodes.
class ReplyRecorder : public ipc::DataHandleClient {
 public:
  void OnMethodReply(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    replies.push_back(text);
  }
  std::mutex mutex;
  std::vector<std::string> replies;
};

class RecordingConnection : public ipc::ClientHandler {
 public:
  std::shared_ptr<ReplyRecorder> recorder = std::make_shared<ReplyRecorder>();

 protected:
  std::shared_ptr<ipc::DataHandle> CreateDataHandle() override { return recorder; }
};

class ClientHandlerLoss : public testing::Test {
 protected:
  void SetUp() override { connection_.Init(); }
  // Reports a loss of the current channel, as the channel does from its send thread.
  void Lose() { connection_.OnDisconnect(connection_.channel().get()); }

  testsupport::TempHome home_;
  RecordingConnection connection_;
};

TEST_F(ClientHandlerLoss, AListenerRemovedDuringALossIsNeverCalledAfterwards) {
  auto first = std::make_unique<SeparationListener>();
  auto second = std::make_unique<SeparationListener>();
  std::promise<void> entered;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  first->on_crash = [&entered, released] {
    entered.set_value();
    released.wait();
  };
  connection_.AddDelegate(first.get());
  connection_.AddDelegate(second.get());
  Lose();
  entered.get_future().wait();
  // While |first| is being told, the view that owns |second| goes: it unregisters and is
  // destroyed as soon as the removal returns (under ASan, a later call would show here).
  std::atomic<bool> gone{false};
  std::thread closer([&] {
    connection_.RemoveDelegate(second.get());
    second.reset();
    gone = true;
  });
  // A removal that does not wait for the delivery returns at once; one that waits is
  // released by |go|.
  testsupport::PollUntil([&] { return gone.load(); }, 200);
  go.set_value();
  closer.join();
  ASSERT_TRUE(testsupport::PollUntil([&] { return connection_.crash_count() == 1; }, 5000));
  connection_.RemoveDelegate(first.get());
  EXPECT_EQ(first->crashes, 1);
}

TEST_F(ClientHandlerLoss, AListenerRemovingItselfInsideADeliveryDoesNotWaitForItself) {
  SeparationListener listener;
  listener.on_crash = [&] { connection_.RemoveDelegate(&listener); };
  connection_.AddDelegate(&listener);
  Lose();
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener.crashes == 1; }, 5000));
  Lose();
  ASSERT_TRUE(testsupport::PollUntil([&] { return connection_.crash_count() == 2; }, 5000));
  EXPECT_EQ(listener.crashes, 1);
}

TEST_F(ClientHandlerLoss, ReportsOfAReplacedChannelAreIgnored) {
  SeparationListener listener;
  connection_.AddDelegate(&listener);
  std::shared_ptr<ipc::ChannelClient> replaced = connection_.channel();
  Lose();
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener.crashes == 1; }, 5000));
  ASSERT_NE(connection_.channel(), replaced);
  // Late reports of the first channel: neither a loss nor an acknowledgement (which would
  // start heartbeats towards a program that is not there, and so a loss).
  connection_.OnDisconnect(replaced.get());
  connection_.OnConnectSuccess(replaced.get());
  EXPECT_FALSE(testsupport::PollUntil([&] { return listener.crashes > 1; }, 300));
  EXPECT_EQ(connection_.crash_count(), 1);
  EXPECT_EQ(connection_.heartbeats(), 0);
  connection_.RemoveDelegate(&listener);
}

TEST_F(ClientHandlerLoss, AfterGivingUpACallIsAnsweredWithAnErrorAtOnce) {
  SeparationListener listener;
  connection_.AddDelegate(&listener);
  for (int loss = 1; loss < ipc::ClientHandler::kMaxLosses; ++loss) {
    Lose();
    ASSERT_TRUE(testsupport::PollUntil([&] { return listener.crashes == loss; }, 5000));
  }
  Lose();
  ASSERT_TRUE(testsupport::PollUntil([&] { return listener.disabled == 1; }, 5000));
  EXPECT_EQ(connection_.channel(), nullptr);
  ipc::CallbackInfo info;
  info.callback_id = 42;
  info.message_name = "msg_extension_reply";
  info.browser_id = 7;
  connection_.CallMethod("vela", "join", "{}", info);
  std::lock_guard<std::mutex> lock(connection_.recorder->mutex);
  ASSERT_EQ(connection_.recorder->replies.size(), 1u);
  Json::Value reply;
  ASSERT_TRUE(Json::Reader().parse(connection_.recorder->replies[0], reply));
  EXPECT_EQ(reply["function"].asString(), "OnMethodError");
  EXPECT_EQ(reply["error"].asInt(), ipc::ClientHandler::kNoChannelError);
  EXPECT_EQ(reply["callback_info"]["callback_id"].asInt(), 42);
  EXPECT_EQ(reply["callback_info"]["message_name"].asString(), "msg_extension_reply");
  EXPECT_EQ(reply["callback_info"]["browser_id"].asInt(), 7);
}

}  // namespace
