/*
 * Runs the frame assembler, encoders and decoders on hand-built byte strings and compares the
 * outcome with exact bytes or sizes. A client frame's leading length counts the payload alone,
 * while a server frame's also counts its own four bytes, so the builder used and the LengthRule
 * given to the assembler have to agree. Assembler tests feed queue-sized messages in order; codec
 * tests encode a frame, skip its four length bytes and decode the rest.
 */
#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/frame_assembler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/raw_channel_peer.h"

namespace ipc {
namespace {

using testsupport::Int32Bytes;
using Result = FrameAssembler::Result;

std::string Bytes(const PacketBlock& block) {
  // The size is given explicitly because frames contain zero bytes, where a C-string constructor
  // would stop.
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Cuts a frame into queue messages as a writer does.
std::vector<std::string> Pieces(const std::string& frame) {
  std::vector<std::string> out;
  // substr clips the last piece, so 10000 bytes become 4096, 4096 and 1808; an empty frame yields
  // no message.
  for (size_t at = 0; at < frame.size(); at += kMaxMessageSize)
    out.push_back(frame.substr(at, kMaxMessageSize));
  return out;
}

// Feeds messages (and any held surplus) and collects the complete payloads' sizes, with
// -1 for each dropped message.
std::vector<long> Assemble(LengthRule rule, const std::vector<std::string>& messages) {
  // One assembler takes the whole sequence, so anything a dropped message left behind would show
  // in the sizes noted after it.
  FrameAssembler assembler(rule);
  std::vector<long> out;
  auto note = [&](Result result) {
    if (result == Result::kComplete)
      out.push_back(long(assembler.payload().size()));
    else if (result == Result::kDropped)
      out.push_back(-1);
  };
  for (const std::string& message : messages) {
    note(assembler.Feed(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    // One message can hold several frames: 3-byte and 2-byte client frames together give 3 from
    // Feed and 2 from here. Held bytes are drained before the next message so that payloads stay
    // in order.
    while (assembler.held_size())
      note(assembler.FeedHeld(nullptr));
  }
  return out;
}

std::string ClientFrame(size_t payload) {
  return Int32Bytes(int32_t(payload)) + std::string(payload, 'p');
}
std::string ServerFrame(size_t total) {
  // The total includes the length itself, so a total of 9 carries 5 payload bytes. It must be at
  // least 4, or the unsigned subtraction wraps.
  return Int32Bytes(int32_t(total)) + std::string(total - 4, 's');
}

TEST(FrameAssemblerTest, ReassemblesFramesOfBothDirections) {
  struct Case {
    const char* what;
    LengthRule rule;
    std::vector<std::string> messages;
    std::vector<long> payloads;
  };
  std::string big = ServerFrame(10000);
  // The 5014 bytes are cut at 4096, leaving 918 in the second message: 904 that finish the first
  // frame and the 14 of the next.
  std::string carried = ServerFrame(5000) + ServerFrame(14);  // second message ends one, starts one
  // Each row with a bad length ends in a good frame, which shows that a drop costs just the
  // message carrying that length. A whole-frame length of 4 leaves no payload, so it is refused
  // just as 0 is under the payload-only rule.
  const Case cases[] = {
      {"4092 payload bytes in one message",
       LengthRule::kPayloadOnly,
       Pieces(ClientFrame(4092)),
       {4092}},
      {"4093 payload bytes in two messages",
       LengthRule::kPayloadOnly,
       Pieces(ClientFrame(4093)),
       {4093}},
      {"heartbeat", LengthRule::kPayloadOnly, {Int32Bytes(6) + std::string("heart", 6)}, {6}},
      {"10000-byte frame as 4096, 4096 and 1808", LengthRule::kWholeFrame, Pieces(big), {9996}},
      {"acknowledgement", LengthRule::kWholeFrame, {Int32Bytes(8) + std::string("ack", 4)}, {4}},
      {"carry-over into the next frame",
       LengthRule::kWholeFrame,
       {carried.substr(0, 4096), carried.substr(4096)},
       {4996, 10}},
      {"surplus in a first message",
       LengthRule::kPayloadOnly,
       {ClientFrame(3) + ClientFrame(2)},
       {3, 2}},
      {"0xFFFFFFFF dropped, next intact",
       LengthRule::kPayloadOnly,
       {Int32Bytes(-1) + "xxxx", ClientFrame(5)},
       {-1, 5}},
      {"over 16 MiB dropped, next intact",
       LengthRule::kPayloadOnly,
       {Int32Bytes((16 << 20) + 1) + std::string(4092, 'x'), ClientFrame(7)},
       {-1, 7}},
      {"zero length dropped",
       LengthRule::kPayloadOnly,
       {Int32Bytes(0) + "x", ClientFrame(1)},
       {-1, 1}},
      {"whole-frame length of 4 dropped",
       LengthRule::kWholeFrame,
       {Int32Bytes(4) + "x", ServerFrame(9)},
       {-1, 5}},
      {"message shorter than a length dropped",
       LengthRule::kPayloadOnly,
       {"ab", ClientFrame(2)},
       {-1, 2}},
      {"length without payload dropped",
       LengthRule::kPayloadOnly,
       {Int32Bytes(9), ClientFrame(2)},
       {-1, 2}},
      {"empty wake-up messages skipped",
       LengthRule::kWholeFrame,
       {"", Pieces(big)[0], "", Pieces(big)[1], Pieces(big)[2]},
       {9996}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Assemble(c.rule, c.messages), c.payloads) << c.what;
}

TEST(FrameAssemblerTest, PayloadBytesAndTerminatorSurvive) {
  FrameAssembler assembler(LengthRule::kPayloadOnly);
  // The letter changes exactly where the frame is cut: the first message holds the length and 4092
  // a's, the second 908 b's. A byte lost or moved at the seam would therefore show.
  std::string frame = Int32Bytes(5000) + std::string(4092, 'a') + std::string(908, 'b');
  std::vector<std::string> pieces = Pieces(frame);
  EXPECT_EQ(assembler.Feed(reinterpret_cast<const uint8_t*>(pieces[0].data()), pieces[0].size()),
            Result::kPending);
  EXPECT_TRUE(assembler.in_frame());
  EXPECT_EQ(assembler.Feed(reinterpret_cast<const uint8_t*>(pieces[1].data()), pieces[1].size()),
            Result::kComplete);
  PacketBlock payload = assembler.TakePayload();
  EXPECT_EQ(Bytes(payload), frame.substr(4));
  // Reads one byte past the reported size: the payload buffer must have room for a zero there that
  // size() does not count.
  EXPECT_EQ(payload.data()[payload.size()], 0);
}

TEST(FrameCodecTest, ControlFramesAndReplyBytes) {
  EXPECT_EQ(Bytes(EncodeAckFrame()), std::string("\x08\0\0\0ack\0", 8));
  // The length 6 counts the zero after "heart" but not itself, hence 10 bytes in all; the
  // acknowledgement's 8 does include its own four bytes.
  EXPECT_EQ(Bytes(EncodeClientFrame(kHeartPayload, sizeof(kHeartPayload))),
            std::string("\x06\0\0\0heart\0", 10));
  EXPECT_EQ(Bytes(EncodeMethodReplyFrame("{}")),
            std::string("\x0e\0\0\0\x04\0\0\0\x02\0\0\0{}", 14));
  // Five integers and four text bytes make 24: whole length, kind 3, then the id, name and data
  // lengths. Null data is fine with a length of 0.
  EXPECT_EQ(Bytes(EncodeEventFrame("AI", "ev", 2, nullptr, 0)),
            std::string("\x18\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0\0\0\0\0AIev", 24));
}

TEST(FrameCodecTest, VideoFrameSizesAndRoundTrip) {
  struct Case {
    int32_t height, y_stride, u_stride, v_stride;
    size_t user_id_size;
    size_t total;
  };
  // A chroma plane is stride times height halved, rounded down after multiplying: 321 * 481 / 2
  // gives 77200. Rounding the rows up first would give 241 * 321 = 77361. Both chroma planes take
  // the U stride.
  const Case cases[] = {
      {480, 640, 320, 320, 4, 44 + 4 + 640 * 480 + 2 * (320 * 480 / 2)},
      {481, 640, 321, 999, 2, 44 + 2 + 640 * 481 + 2 * 77200},  // V stride plays no part
  };
  for (const Case& c : cases) {
    VideoFrameHeader header;
    header.width = c.y_stride;
    header.height = c.height;
    header.y_stride = c.y_stride;
    header.u_stride = c.u_stride;
    header.v_stride = c.v_stride;
    header.render_time = 77;
    std::string user(c.user_id_size, 'u');
    std::vector<uint8_t> y(size_t(c.y_stride) * c.height, 1);
    PacketBlock frame = EncodeVideoFrame(user, header, y.data(), nullptr, nullptr);
    ASSERT_EQ(frame.size(), c.total);
    EXPECT_EQ(GetInt32(frame.data()), int32_t(c.total));
    VideoFrameView view;
    ASSERT_TRUE(DecodeVideoFrame(frame.data() + 4, frame.size() - 4, &view));
    EXPECT_EQ(view.user_id, user);
    EXPECT_EQ(view.header.render_time, 77);
    EXPECT_EQ(view.y[0], 1);
    EXPECT_EQ(view.u[0], 0);  // a missing plane is zeros
  }
}

TEST(FrameCodecTest, DecodersCheckEveryLength) {
  PacketBlock event = EncodeEventFrame("vela", "name", 4, "data", 4);
  PacketBlock reply = EncodeMethodReplyFrame("{\"a\":1}");
  EventView ev;
  MethodReplyView rv;
  // Good frames are decoded first, so the refusals below cannot come from decoders that refuse
  // everything.
  ASSERT_TRUE(DecodeEvent(event.data() + 4, event.size() - 4, &ev));
  EXPECT_EQ(ev.extension_id, "vela");
  EXPECT_EQ(ev.name, "name");
  EXPECT_EQ(ev.data, "data");
  ASSERT_TRUE(DecodeMethodReply(reply.data() + 4, reply.size() - 4, &rv));
  EXPECT_EQ(rv.json, "{\"a\":1}");

  struct Case {
    const char* what;
    std::string payload;  // the bytes after T
  };
  // The negative-length row adds up to 8, which fits in its 12 text bytes, so checking the sum
  // alone would let it through. The last row has a reply's kind and a fitting length, but 20 bytes
  // follow the JSON, so the reply decoder must refuse a surplus too.
  const Case cases[] = {
      {"event lengths past the payload",
       Int32Bytes(3) + Int32Bytes(4) + Int32Bytes(4) + Int32Bytes(1000) + "velanamedata"},
      {"event negative length",
       Int32Bytes(3) + Int32Bytes(-4) + Int32Bytes(8) + Int32Bytes(4) + "velanamedata"},
      {"reply length past the payload", Int32Bytes(4) + Int32Bytes(0x7FFFFFFF) + "{}"},
      {"reply too short for its length", Int32Bytes(4)},
      {"video user id past the payload", Int32Bytes(1) + Int32Bytes(100) + "u"},
      {"video negative stride",
       Int32Bytes(1) + Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(-640) + std::string(24, '\0')},
      {"wrong kind", Int32Bytes(4) + Int32Bytes(2) + "{}" + std::string(20, '\0')},
  };
  // Every row goes to all three decoders: two must refuse it by its kind, the third by its
  // lengths.
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.payload.data());
    VideoFrameView vv;
    EXPECT_FALSE(DecodeEvent(data, c.payload.size(), &ev)) << c.what;
    EXPECT_FALSE(DecodeMethodReply(data, c.payload.size(), &rv)) << c.what;
    EXPECT_FALSE(DecodeVideoFrame(data, c.payload.size(), &vv)) << c.what;
  }
}

}  // namespace
}  // namespace ipc
