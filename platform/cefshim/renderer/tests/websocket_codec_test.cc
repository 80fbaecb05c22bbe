// The push server's WebSocket codec on its own: frames as a page writes them, read back into
// messages and events, and the handshake's head and answer.
#include "renderer/websocket_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace ws = cefshim::websocket;
using Event = ws::FrameReader::Event;

// A fixed mask gives the same bytes on each run, and the reader has to undo it for the expected
// texts to match.
const uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

// A frame as a page writes it: masked.
std::string PageFrame(uint8_t opcode, const std::string& data, bool final = true) {
  // The mask is what tells a page's frame from the server's own: Frame called without one writes
  // the kind the server sends.
  return ws::Frame(opcode, data, final, kMask);
}

// What a reader makes of |bytes|: one line per event up to the first kNeedMore ("message:
// <text>", "binary: <size>", "ping: <payload>", "skipped", "close", "error"), then "more"
// when bytes remain unread.
std::vector<std::string> Read(const std::string& bytes) {
  ws::FrameReader reader;
  reader.Append(bytes.data(), bytes.size());
  std::vector<std::string> events;
  for (;;) {
    switch (reader.Next()) {
      case Event::kNeedMore:
        // Leftover bytes mark an input that stops inside a frame. An input read to its end adds
        // nothing, so its expected list holds just the events.
        if (reader.buffered())
          events.push_back("more");
        return events;
      case Event::kMessage:
        // The opcode must be that of the whole message: the fragmented case ends with a
        // continuation frame and still expects a text message.
        if (reader.opcode() == ws::kText)
          events.push_back("message: " + reader.message());
        else
          events.push_back("binary: " + std::to_string(reader.message().size()));
        break;
      // A ping may arrive between the fragments of a message. Its payload is read through
      // message() too, and must not disturb the text gathered so far.
      case Event::kPing:
        events.push_back("ping: " + reader.message());
        break;
      case Event::kSkipped:
        events.push_back("skipped");
        break;
      // Close and error both end the read at once, so whatever follows them in the input adds no
      // event and no "more".
      case Event::kClose:
        events.push_back("close");
        return events;
      case Event::kError:
        events.push_back("error");
        return events;
    }
  }
}

// One row of the table; the name is printed on failure to tell which input broke.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

TEST(WebSocketCodecTest, ReadsWhatPagesSend) {
  // One such fragment stays within the bound while two exceed it: for a bound of 100 it is 51
  // bytes, and two make 102.
  const std::string over(ws::kMaxMessage / 2 + 1, 'x');
  // Also appended after skipped, pong and close frames. Reading it back proves that the reader
  // found the next frame's start; after a close it must not appear.
  const std::string masked_ack = PageFrame(ws::kText, R"({"ack":"cam"})");
  // The sizes pick the length encoding: up to 125 bytes fit the second byte, 300 needs the 16-bit
  // form and 70000 the 64-bit one. The cuts are picked likewise: 4 bytes of the short text frame
  // hold two header bytes and half the mask, and 6 bytes of the long one hold half of its 64-bit
  // length.
  const Case cases[] = {
      {"a masked frame", masked_ack, {R"(message: {"ack":"cam"})"}},
      {"an unmasked frame", ws::Frame(ws::kText, "{}"), {"error"}},
      {"a 16-bit length",
       PageFrame(ws::kText, std::string(300, 'a')),
       {"message: " + std::string(300, 'a')}},
      {"a 64-bit length", PageFrame(ws::kBinary, std::string(70000, 'b')), {"binary: 70000"}},
      {"a fragmented message with a ping between its frames",
       PageFrame(ws::kText, R"({"error":)", false) + PageFrame(ws::kPing, "p") +
           PageFrame(ws::kContinuation, R"({"m":)", false) +
           PageFrame(ws::kContinuation, R"("x"}})"),
       {"ping: p", R"(message: {"error":{"m":"x"}})"}},
      {"a message over the bound skipped, and the next one read",
       PageFrame(ws::kText, over, false) + PageFrame(ws::kContinuation, over, false) +
           PageFrame(ws::kContinuation, "tail") + masked_ack,
       {"skipped", R"(message: {"ack":"cam"})"}},
      {"a single frame over the bound skipped",
       PageFrame(ws::kText, std::string(ws::kMaxMessage + 1, 'y')) + masked_ack,
       {"skipped", R"(message: {"ack":"cam"})"}},
      {"a message of exactly the bound",
       PageFrame(ws::kBinary, std::string(ws::kMaxMessage, 'z')),
       {"binary: " + std::to_string(ws::kMaxMessage)}},
      {"a close frame ends reading", PageFrame(ws::kClose, "") + masked_ack, {"close"}},
      {"a control frame over the bound",
       ws::FrameHeader(ws::kPing, ws::kMaxMessage + 1, true, kMask),
       {"error"}},
      {"a pong is ignored", PageFrame(ws::kPong, "q") + masked_ack, {R"(message: {"ack":"cam"})"}},
      {"a truncated header", masked_ack.substr(0, 1), {"more"}},
      {"a truncated 64-bit length",
       PageFrame(ws::kBinary, std::string(70000, 'b')).substr(0, 6),
       {"more"}},
      {"a header without its mask", masked_ack.substr(0, 4), {"more"}},
      {"a truncated payload", masked_ack.substr(0, masked_ack.size() - 1), {"more"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Read(c.bytes)) << c.name;
}

// Feeding one byte at a time stops the reader at each possible point inside headers, masks and
// payloads. The three frames take 8, 6 and 208 bytes, the last with a 16-bit length because 200 is
// above 125.
TEST(WebSocketCodecTest, ReadsTheSameWhateverTheBytesComeIn) {
  const std::string bytes = PageFrame(ws::kText, "ab", false) + PageFrame(ws::kPing, "") +
                            PageFrame(ws::kContinuation, std::string(200, 'c'));
  ws::FrameReader reader;
  std::vector<Event> events;
  for (char byte : bytes) {
    reader.Append(&byte, 1);
    // Next is drained after each byte, and most bytes yield kNeedMore straight away. The message
    // is compared as its event arrives, before more bytes are appended.
    for (Event e = reader.Next(); e != Event::kNeedMore; e = reader.Next()) {
      events.push_back(e);
      if (e == Event::kMessage) {
        EXPECT_EQ("ab" + std::string(200, 'c'), reader.message());
      }
    }
  }
  EXPECT_EQ((std::vector<Event>{Event::kPing, Event::kMessage}), events);
  EXPECT_EQ(0u, reader.buffered());
}

TEST(WebSocketCodecTest, WritesFinalUnmaskedFrames) {
  // 0x81 is the final bit 0x80 plus opcode 1 for text, and the next byte is the length, 2.
  EXPECT_EQ(std::string("\x81\x02hi", 4), ws::Frame(ws::kText, "hi"));
  // 0x7e announces a two-byte length, high byte first: 0x0100 is 256. The explicit count keeps the
  // zero bytes, at which a plain C string would end.
  EXPECT_EQ(std::string("\x82\x7e\x01\x00", 4), ws::FrameHeader(ws::kBinary, 256));
  // 65536 is the first size too big for 16 bits, so 0x7f and an eight-byte length follow.
  EXPECT_EQ(std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10),
            ws::FrameHeader(ws::kBinary, 65536));
}

TEST(WebSocketCodecTest, ReadsTheHandshakeAndAnswersIt) {
  // The input mixes what the parser must cope with: an upper-case name, spaces around a value, a
  // line without a colon, which is dropped, and a last line without its line end.
  ws::RequestHead head = ws::ParseRequestHead(
      "GET /c/7?t=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nUPGRADE:  websocket \r\nno colon\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ("GET /c/7?t=abc HTTP/1.1", head.request);
  EXPECT_EQ((std::map<std::string, std::string>{{"host", "127.0.0.1"},
                                                {"upgrade", "websocket"},
                                                {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}}),
            head.headers);
  // The key and accept value of RFC 6455's example.
  EXPECT_EQ(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
      ws::HandshakeAnswer("dGhlIHNhbXBsZSBub25jZQ=="));
}

}  // namespace
