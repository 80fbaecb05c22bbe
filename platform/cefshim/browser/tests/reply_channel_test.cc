// The reply channel: answers read in order whatever the chunking, anything but this
// browser's answers breaks it, and the peer's end is a failure, not a wait.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/reply_channel.h"
#include "common/link/link_frames.h"

namespace {

using cefshim::LinkFrameKind;
using cefshim::MakeLinkFrame;
using cefshim::ReplyChannel;

// Tests a ReplyChannel over a real Unix socket pair: the channel reads one end while the test
// plays the pagehost on the other. Bytes go in through Write, and Read hands each payload the
// channel accepts to got_, so a test checks both the returned state and what was delivered. Reset
// must run before either helper, and again wherever a test needs an unbroken channel.
class ReplyChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { ClosePeer(); }
  // A new channel of browser 7 and its pagehost's end.
  void Reset() {
    ClosePeer();
    got_.clear();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    channel_ = std::make_unique<ReplyChannel>(7, fds[0]);
    peer_ = fds[1];
  }
  void ClosePeer() {
    if (peer_ >= 0)
      close(peer_);
    // The -1 stops TearDown from closing the descriptor again after a test has closed the peer
    // itself.
    peer_ = -1;
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ReplyChannel::ReadState Read() {
    return channel_->Read([this](const std::string& payload) { got_.push_back(payload); });
  }

  std::unique_ptr<ReplyChannel> channel_;
  int peer_ = -1;
  std::vector<std::string> got_;
};

TEST_F(ReplyChannelTest, AnswersArriveInOrderAcrossSplitWrites) {
  const std::string two = MakeLinkFrame(LinkFrameKind::kScriptReply, 7, "first") +
                          MakeLinkFrame(LinkFrameKind::kScriptReply, 7, "second");
  // Cuts inside the first frame, so the second Write completes that frame and brings the whole of
  // the next; one Read must then deliver both.
  Write(two.substr(0, 7));
  EXPECT_EQ(Read(), ReplyChannel::ReadState::kOpen);  // nothing whole yet, no wait
  EXPECT_TRUE(got_.empty());
  Write(two.substr(7));
  EXPECT_EQ(Read(), ReplyChannel::ReadState::kOpen);
  EXPECT_EQ(got_, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ReplyChannelTest, AnythingButThisBrowsersAnswersBreaksIt) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The explicit size 5 keeps the zero bytes: built from the literal alone, the string would end
  // after \x01.
  const Case cases[] = {
      {"another kind", MakeLinkFrame(LinkFrameKind::kProcessMessage, 7, "x")},
      {"another browser", MakeLinkFrame(LinkFrameKind::kScriptReply, 8, "x")},
      {"a length below the header", std::string("\x01\x00\x00\x00\x05", 5)},
  };
  for (const Case& c : cases) {
    Reset();
    Write(c.bytes);
    EXPECT_EQ(Read(), ReplyChannel::ReadState::kFailed) << c.what;
    // The peer is still open and nothing new was written, so this second failure can only come
    // from state the channel kept.
    EXPECT_EQ(Read(), ReplyChannel::ReadState::kFailed) << c.what << " (stays broken)";
    EXPECT_TRUE(got_.empty()) << c.what;
  }
}

TEST_F(ReplyChannelTest, ThePeersEndFailsAndAClosedChannelReadsNothing) {
  Write(MakeLinkFrame(LinkFrameKind::kScriptReply, 7, "last"));
  // Bytes written before the close stay readable, so a single Read both delivers "last" and
  // reports the failure.
  ClosePeer();
  EXPECT_EQ(Read(), ReplyChannel::ReadState::kFailed);
  EXPECT_EQ(got_, (std::vector<std::string>{"last"}));

  Reset();
  channel_->Close();
  EXPECT_EQ(channel_->fd(), -1);
  // Closing the channel on this side is not a failure, unlike the peer's end above.
  EXPECT_EQ(Read(), ReplyChannel::ReadState::kOpen);
}

}  // namespace
