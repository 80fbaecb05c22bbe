// The WebSocket framing of pagehost's push server (push_server.h), as a pure codec: bytes in,
// frames and messages out, with no socket and no thread, so that tests and a fuzzer reach
// it directly.
//
// - The opening handshake: the request's head read into its request line and headers, and
//   the "101 Switching Protocols" answer for the page's key.
// - FrameReader: the page's frames. Pages always mask; an unmasked frame, a close frame or
//   a control frame longer than kMaxMessage ends the connection. A message may come in
//   several frames (a text or binary frame, then continuation frames up to the one marked
//   final; control frames may come between them). One longer than kMaxMessage in all is
//   skipped as it arrives, without being kept, and reading goes on after it.
// - FrameHeader and Frame: frames to write (the server's are final and unmasked; a mask is
//   for writing as a page does, in tests and the fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace cefshim {
namespace websocket {

// The longest message (and control frame) a page may send.
constexpr size_t kMaxMessage = 1 << 20;

enum Opcode : uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// An HTTP request's head (without its blank line): the request line and the headers, their
// names in lower case and their values trimmed; a line without a colon is ignored.
struct RequestHead {
  std::string request;
  std::map<std::string, std::string> headers;
};
RequestHead ParseRequestHead(const std::string& head);

// The answer that accepts a WebSocket handshake whose Sec-WebSocket-Key is |key|.
std::string HandshakeAnswer(const std::string& key);

// The header of a frame of |n| bytes with |opcode|: final or not, and masked with the four
// bytes of |mask| when there is one.
std::string FrameHeader(uint8_t opcode,
                        uint64_t n,
                        bool final = true,
                        const uint8_t* mask = nullptr);
// A whole frame carrying |data| (masked with |mask| when there is one).
std::string Frame(uint8_t opcode,
                  const std::string& data,
                  bool final = true,
                  const uint8_t* mask = nullptr);

// Reads a page's frames from the bytes given to Append, one event per call of Next.
class FrameReader {
 public:
  enum class Event {
    kNeedMore,  // nothing more to read until more bytes come
    kMessage,   // a whole message: opcode() (of its first frame) and message()
    kPing,      // a ping, to be answered with a pong carrying message()
    kSkipped,   // a message longer than kMaxMessage begins; its frames are skipped
    kClose,     // the page closes the connection
    kError,     // a frame the page may not send (unmasked, or a control frame too long)
  };

  void Append(const char* data, size_t n) { in_.append(data, n); }
  // The next event. After kClose or kError the reader stays there and reads no further.
  Event Next();

  // The message of the last kMessage, or the payload of the last kPing, until Next is
  // called again.
  const std::string& message() const { return delivered_ == Event::kPing ? control_ : message_; }
  uint8_t opcode() const { return message_opcode_; }
  // Bytes given and not read yet.
  size_t buffered() const { return in_.size(); }

 private:
  std::string in_;
  std::string message_;                 // the message so far, while its frames come
  std::string control_;                 // the payload of the last control frame
  uint8_t message_opcode_ = 0;          // of its first frame (text or binary), 0 between messages
  bool skipping_ = false;               // the message is too long: its next frames are skipped
  uint64_t skip_ = 0;                   // bytes of a skipped frame still to come
  Event delivered_ = Event::kNeedMore;  // what the last call returned
};

}  // namespace websocket
}  // namespace cefshim
