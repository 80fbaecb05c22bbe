#include "ceflib/common/ipc/channel_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/ipc/channel_queue.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "tests/support/raw_channel_peer.h"
#include "tests/support/small_shm.h"
#include "tests/support/temp_dir.h"

namespace ipc {
namespace {

using testsupport::Int32Bytes;
using testsupport::RawChannelPeer;

const std::string kAck("\x08\0\0\0ack\0", 8);

// Records what the channel hands its delegate.
class Recorder : public ChannelClient::Delegate {
 public:
  void OnConnectSuccess(ChannelClient*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connects_++;
    cond_.notify_all();
  }
  void OnDisconnect(ChannelClient*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    disconnects_++;
    cond_.notify_all();
  }
  void OnReceive(const char* data, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    payloads_.emplace_back(data, size_t(length));
    cond_.notify_all();
  }
  // Waits until the condition holds (at most 10 s); true when it does.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(*this); });
  }

  int connects_ = 0;
  int disconnects_ = 0;
  std::vector<std::string> payloads_;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
};

class ChannelClientTest : public ::testing::Test {
 protected:
  void Open() {
    client_ = std::make_unique<ChannelClient>(testsupport::NewChannelName(), &recorder_);
    ASSERT_TRUE(client_->Init());
    peer_ = RawChannelPeer::Open(client_->name());
    ASSERT_TRUE(peer_);
  }
  void Ack() {
    ASSERT_TRUE(peer_->PutVideo(kAck));
    ASSERT_TRUE(recorder_.WaitFor([](Recorder& r) { return r.connects_ == 1; }));
  }
  void TearDown() override {
    if (client_)
      client_->Uninit();
  }

  void ExpectQueuesGone(const std::string& name) {
    for (const char* suffix : {"cmd", "video"}) {
      std::string queue = name + suffix;
      EXPECT_NE(access(("/dev/shm/" + queue).c_str(), F_OK), 0) << queue;
      EXPECT_NE(access((home_.runtime_dir() + "/Tutorly_Vararor/queues/" + queue).c_str(), F_OK), 0)
          << queue;
    }
  }

  testsupport::TempHome home_;
  Recorder recorder_;
  std::unique_ptr<ChannelClient> client_;
  std::unique_ptr<RawChannelPeer> peer_;
};

TEST_F(ChannelClientTest, CreatesOwnerOnlyRecordedQueuesAndRemovesThem) {
  Open();
  for (const char* suffix : {"cmd", "video"}) {
    std::string queue = client_->name() + suffix;
    struct stat info;
    ASSERT_EQ(stat(("/dev/shm/" + queue).c_str(), &info), 0) << queue;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << queue;
    EXPECT_EQ(access((home_.runtime_dir() + "/Tutorly_Vararor/queues/" + queue).c_str(), F_OK), 0)
        << queue;
  }
  client_->Uninit();
  ExpectQueuesGone(client_->name());
}

// The client end lives as long as its process, which may be killed: once the extension has
// opened both queues (its acknowledgement says so) their names are removed, and the queues
// go with the last process that holds them.
TEST_F(ChannelClientTest, QueueNamesAreRemovedOnceTheExtensionHasOpenedThem) {
  Open();
  Ack();
  ExpectQueuesGone(client_->name());
  // Both directions still work through the queues each end holds.
  EXPECT_TRUE(client_->Send("after", 5, 0));
  EXPECT_EQ(peer_->ReadClientFrame(2000), std::string("after"));
  ASSERT_TRUE(peer_->PutVideo(Int32Bytes(8) + "back"));
  ASSERT_TRUE(recorder_.WaitFor([](Recorder& r) { return r.payloads_.size() == 1; }));
  EXPECT_EQ(recorder_.payloads_[0], "back");
}

// tmpfs reserves nothing as a queue is sized, and a queue's message slots are written in
// turn as messages pass: where /dev/shm has no room for both queues the channel fails to
// open and leaves nothing there. It opened, and the extension's process died of SIGBUS once
// its frames reached slots the tmpfs could not back. The children start no thread (the
// thread sanitizer refuses threads in a child forked from a process that has some).
TEST_F(ChannelClientTest, OpensOnlyWhereSharedMemoryHasRoomForBothQueues) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small /dev/shm needs root";
  // 1 MiB holds the command queue (0.8 MB) but no video queue (3.3 MB at the least).
  const int small = testsupport::RunWithSmallSharedMemory(1 << 20, [&] {
    ChannelClient client(testsupport::NewChannelName(), &recorder_);
    const bool opened = client.Init();
    if (opened) {
      // Past every slot of the video queue, as a few seconds of camera frames go.
      auto peer = RawChannelPeer::Open(client.name());
      for (size_t i = 0; peer && i <= ChannelClient::kVideoQueueCapacity; ++i)
        peer->PutVideo(Int32Bytes(8) + "back");
    }
    client.Uninit();
    return !opened && std::filesystem::is_empty("/dev/shm") ? 0 : 1;
  });
  if (small == testsupport::kCannotMountSmallShm)
    GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(small, 0) << "the channel opened: its process ended with a SIGBUS (-1, or 1 under "
                         "AddressSanitizer) or left its queues";
  // 16 MiB holds a whole video queue, and a stream of messages through it writes every slot.
  const int large = testsupport::RunWithSmallSharedMemory(16 << 20, [] {
    const std::string name = testsupport::NewChannelName() + "video";
    std::shared_ptr<MessageQueue> queue =
        CreateChannelQueue(name, ChannelClient::kVideoQueueCapacity, nullptr);
    bool passed = queue != nullptr;
    std::vector<char> buffer(kMaxMessageSize);
    for (size_t i = 0; passed && i <= ChannelClient::kVideoQueueCapacity; ++i) {
      MessageQueue::size_type received = 0;
      unsigned int priority = 0;
      passed = queue->try_send("back", 4, 0) &&
               queue->try_receive(buffer.data(), buffer.size(), received, priority) &&
               received == 4;
    }
    queue.reset();
    RemoveChannelQueue(name);
    return passed && std::filesystem::is_empty("/dev/shm") ? 0 : 1;
  });
  EXPECT_EQ(large, 0);
}

TEST_F(ChannelClientTest, ReplacesALeftoverQueueOfTheSameName) {
  auto leftover = RawChannelPeer::Create();
  {
    ChannelClient client(leftover->name(), &recorder_);
    EXPECT_TRUE(client.Init());
    client.Uninit();
  }
}

TEST_F(ChannelClientTest, FramesQueuedBeforeAckLeaveInOrderAfterIt) {
  Open();
  for (const char* text : {"first", "second", "third"})
    EXPECT_TRUE(client_->Send(text, int(std::strlen(text)), 0));
  EXPECT_FALSE(peer_->TakeCmd(300));  // nothing before the acknowledgement
  Ack();
  for (const char* text : {"first", "second", "third"})
    EXPECT_EQ(peer_->ReadClientFrame(2000), std::string(text));
  EXPECT_TRUE(recorder_.payloads_.empty());  // the acknowledgement is never handed on
}

TEST_F(ChannelClientTest, WritesFramesAsFixtureMessages) {
  Open();
  Ack();
  struct Case {
    std::string payload;
    std::vector<size_t> messages;
  };
  const Case cases[] = {
      {std::string(4092, 'a'), {4096}},
      {std::string(4093, 'b'), {4096, 1}},
      {std::string(kHeartPayload, sizeof(kHeartPayload)), {10}},
  };
  for (const Case& c : cases) {
    client_->Send(c.payload.data(), int(c.payload.size()), 0);
    std::string written;
    for (size_t size : c.messages) {
      std::optional<std::string> message = peer_->TakeCmd(2000);
      ASSERT_TRUE(message);
      EXPECT_EQ(message->size(), size);
      written += *message;
    }
    EXPECT_EQ(written, Int32Bytes(int32_t(c.payload.size())) + c.payload);
  }
  EXPECT_FALSE(peer_->TakeCmd(100));
}

TEST_F(ChannelClientTest, ReadsExtensionFramesAndDropsBadOnes) {
  Open();
  Ack();
  std::string big = Int32Bytes(10000) + std::string(9996, 'v');
  for (size_t at = 0; at < big.size(); at += 4096)
    peer_->PutVideo(big.substr(at, 4096));
  std::string carried = Int32Bytes(5000) + std::string(4996, 'c') + Int32Bytes(9) + "extra";
  peer_->PutVideo(carried.substr(0, 4096));
  peer_->PutVideo(carried.substr(4096));
  peer_->PutVideo(Int32Bytes(-1) + "junk");  // a length of 0xFFFFFFFF
  PacketBlock reply_frame = EncodeMethodReplyFrame("{}");
  std::string reply(reinterpret_cast<const char*>(reply_frame.data()) + 4, reply_frame.size() - 4);
  peer_->WriteServerFrame(reply);
  ASSERT_TRUE(recorder_.WaitFor([](Recorder& r) { return r.payloads_.size() == 4; }));
  EXPECT_EQ(recorder_.payloads_[0], std::string(9996, 'v'));
  EXPECT_EQ(recorder_.payloads_[1], std::string(4996, 'c'));
  EXPECT_EQ(recorder_.payloads_[2], "extra");
  EXPECT_EQ(recorder_.payloads_[3], reply);
}

TEST_F(ChannelClientTest, PartlySentFrameIsNotRestartedAndCountsAsDisconnect) {
  Open();
  Ack();
  // The command queue holds 200 messages and nobody reads it: 200 pieces go out, the
  // 201st waits out its time, and the frame is never started again from its first piece.
  std::string frame(201 * 4096, 'x');
  client_->Send(frame.data(), int(frame.size()), 0);
  client_->Send("later", 5, 0);
  ASSERT_TRUE(recorder_.WaitFor([](Recorder& r) { return r.disconnects_ == 1; }));
  size_t messages = 0;
  while (peer_->TakeCmd(50))
    messages++;
  EXPECT_EQ(messages, ChannelClient::kCmdQueueCapacity);
  EXPECT_FALSE(peer_->TakeCmd(300));  // "later" is not written behind half a frame
  EXPECT_EQ(recorder_.disconnects_, 1);
}

TEST_F(ChannelClientTest, FailedInitStillAcceptsFramesAndStopsAtOnce) {
  ChannelClient client("bad/name", &recorder_);
  EXPECT_FALSE(client.Init());
  EXPECT_TRUE(client.Send("x", 1, 0));
  client.Uninit();
  client.Uninit();
}

// A client end that the extension never acknowledged (its program did not start, or the
// process ends first) and that is never stopped, as the connections keep theirs: the process's
// ordinary exit removes its queues' names and records.
TEST(ChannelClientExitTest, AnUnacknowledgedChannelsNamesGoWhenItsProcessExits) {
  // The death test's child is a fresh process that runs this body again with this process's
  // environment: it takes the home and the channel name from there instead of making new ones.
  static const char kNameVariable[] = "CHANNEL_CLIENT_EXIT_TEST_NAME";
  const char* given = getenv(kNameVariable);
  std::optional<testsupport::TempHome> home;
  if (!given)
    home.emplace();
  const std::string name = given ? given : testsupport::NewChannelName();
  testsupport::ScopedEnv env;
  env.Set(kNameVariable, name);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static ChannelClient* kept = new ChannelClient(name, nullptr);
        std::exit(kept->Init() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  for (const char* suffix : {"cmd", "video"}) {
    const std::string queue = name + suffix;
    EXPECT_NE(access(("/dev/shm/" + queue).c_str(), F_OK), 0) << queue;
    EXPECT_NE(access((home->runtime_dir() + "/Tutorly_Vararor/queues/" + queue).c_str(), F_OK), 0)
        << queue;
    RemoveChannelQueue(queue);
  }
}

}  // namespace
}  // namespace ipc
