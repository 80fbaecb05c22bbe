/*
 * Drives a ChannelServer against a raw peer that reads and writes the queues directly, so the
 * tests see exact bytes and message boundaries. Requests from the peer pass through Run to the
 * Recorder, which stores payloads for comparison. In the other direction, blocks queued for
 * sending are read back through the peer. Small return queues make the sender stall on purpose,
 * which settles the order that the tests check.
 */
#include "extension/ipc/channel_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/ipc/frame_codec.h"
#include "tests/support/raw_channel_peer.h"

namespace ipc {
namespace {

using testsupport::Int32Bytes;
using testsupport::RawChannelPeer;

class Recorder : public ChannelServer::Delegate {
 public:
  void OnReceive(const char* data, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    payloads_.emplace_back(data, size_t(length));
    // Looks one byte past the payload, which the server must keep readable and zero; one miss
    // keeps the flag false for good.
    terminated_ = terminated_ && data[length] == '\0';
    cond_.notify_all();
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return payloads_.size() >= count; });
  }
  std::vector<std::string> payloads_;
  bool terminated_ = true;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
};

// Drops the 4-byte length in front, since ReadServerFrame returns frames without it.
std::string Rest(const PacketBlock& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4);
}

TEST(ChannelServerTest, AcknowledgesOnceAndDispatchesRequestsWhole) {
  auto peer = RawChannelPeer::Create();
  Recorder recorder;
  ChannelServer server(peer->name(), &recorder);
  ASSERT_TRUE(server.Init());
  // The length 8 counts its own 4 bytes as well as "ack" and its terminator.
  EXPECT_EQ(peer->TakeVideo(2000), std::string("\x08\0\0\0ack\0", 8));
  EXPECT_TRUE(server.Init());
  EXPECT_FALSE(peer->TakeVideo(300));  // no second acknowledgement

  std::thread run([&] { server.Run(); });
  // With a 4-byte length in front, 4092 bytes fill one 4096-byte message exactly and 4093 need a
  // second.
  peer->WriteClientFrame(std::string(4092, 'a'));
  peer->WriteClientFrame(std::string(4093, 'b'));
  peer->WriteClientFrame(std::string(kHeartPayload, sizeof(kHeartPayload)));
  // Here the length leaves out its own 4 bytes. Of these 5013 bytes the second message takes 917:
  // the last 908 of the first payload, then the whole 9-byte second frame.
  std::string carried = Int32Bytes(5000) + std::string(5000, 'c') + Int32Bytes(5) + "next!";
  peer->PutCmd(carried.substr(0, 4096));
  peer->PutCmd(carried.substr(4096));
  peer->PutCmd(Int32Bytes(-1) + "junk");  // 0xFFFFFFFF: dropped
  peer->WriteClientFrame("intact");
  ASSERT_TRUE(recorder.WaitForCount(5));
  peer->WriteClientFrame(std::string(kEndPacket, sizeof(kEndPacket)));
  run.join();
  EXPECT_FALSE(server.running());
  const std::vector<std::string> expected = {std::string(4092, 'a'), std::string(4093, 'b'),
                                             std::string(5000, 'c'), "next!", "intact"};
  EXPECT_EQ(recorder.payloads_, expected);
  EXPECT_TRUE(recorder.terminated_);
}

TEST(ChannelServerTest, NewestVideoFrameWinsAndOtherFramesKeepTheirOrder) {
  // A return queue of four messages: the acknowledgement and three pieces of a long event
  // fill it, so the send thread waits while the next frames are queued.
  auto peer = RawChannelPeer::Create(200, 4);
  Recorder recorder;
  ChannelServer server(peer->name(), &recorder);
  ASSERT_TRUE(server.Init());
  // With 28 bytes of header and names the frame is 20480 bytes, five messages of 4096, so two
  // pieces are still unsent when the queue is full.
  PacketBlock long_event = EncodeEventFrame("vela", "long", 4, nullptr, 5 * 4096 - 28);
  ASSERT_TRUE(server.SendBlock(std::move(long_event), ChannelServer::kSendInOrder));
  for (int i = 0; i < 100 && peer->VideoQueued() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  VideoFrameHeader header;
  header.width = header.y_stride = 4;
  header.height = 2;
  header.u_stride = header.v_stride = 2;
  header.render_time = 1;
  PacketBlock older = EncodeVideoFrame("u1", header, nullptr, nullptr, nullptr);
  header.render_time = 2;
  PacketBlock newer = EncodeVideoFrame("u1", header, nullptr, nullptr, nullptr);
  PacketBlock reply = EncodeMethodReplyFrame("{}");
  PacketBlock event = EncodeEventFrame("vela", "e", 1, "d", 1);
  // Copied now because the blocks are moved into the server below.
  std::string reply_rest = Rest(reply), event_rest = Rest(event), newer_rest = Rest(newer);
  server.SendBlock(std::move(older), ChannelServer::kSendNewestOnly);
  server.SendBlock(std::move(reply), ChannelServer::kSendInOrder);
  server.SendBlock(std::move(newer), ChannelServer::kSendNewestOnly);
  server.SendBlock(std::move(event), ChannelServer::kSendInOrder);

  EXPECT_EQ(peer->ReadServerFrame(2000), std::string("ack", 4));
  std::optional<std::string> first = peer->ReadServerFrame(2000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), size_t(5 * 4096 - 4));
  EXPECT_EQ(peer->ReadServerFrame(2000), reply_rest);
  // The newer frame comes after the reply: it takes its own place in line, not the one of the
  // frame it replaced.
  EXPECT_EQ(peer->ReadServerFrame(2000), newer_rest);
  EXPECT_EQ(peer->ReadServerFrame(2000), event_rest);
  EXPECT_FALSE(peer->ReadServerFrame(200));
}

TEST(ChannelServerTest, SendFailureWithParentGoneEndsTheChannel) {
  auto peer = RawChannelPeer::Create(200, 1);  // the acknowledgement fills the return queue
  Recorder recorder;
  ChannelServer server(peer->name(), &recorder, [] { return false; });
  ASSERT_TRUE(server.Init());
  // Nobody reads the queue, so this cannot be sent, and the callback reports the parent as gone.
  server.Send("\x0e\0\0\0\x04\0\0\0\x02\0\0\0{}", 14, ChannelServer::kSendInOrder);
  std::thread run([&] { server.Run(); });
  run.join();  // the send thread gave up and ended serving
  EXPECT_FALSE(server.running());
}

TEST(ChannelServerTest, RefusesWithoutQueues) {
  Recorder recorder;
  // No peer has created queues under this name.
  ChannelServer server(testsupport::NewChannelName(), &recorder);
  EXPECT_FALSE(server.Init());
  EXPECT_FALSE(server.Send("x", 1, 0));
  server.Run();  // returns at once
}

}  // namespace
}  // namespace ipc
