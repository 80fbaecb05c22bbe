/*
 * Turns bytes into WebSocket messages and back. FrameReader::Next parses the front of in_, erases
 * what it has consumed and returns at the first event worth reporting, so callers append bytes and
 * then call it until it answers kNeedMore. Message fragments gather in message_ across calls,
 * while control frames go through control_ and leave a half-read message intact.
 */
#include "renderer/websocket_codec.h"

#include <openssl/sha.h>

#include <algorithm>

#include "base/common/text.h"
#include "include/cef_parser.h"

namespace cefshim {
namespace websocket {

namespace {

const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string AcceptKey(const std::string& key) {
  // The key is hashed as the text sent, not decoded first; the 20-byte digest becomes 28 base64
  // characters.
  std::string text = key + kWebSocketGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return CefBase64Encode(digest, sizeof(digest)).ToString();
}

}  // namespace

RequestHead ParseRequestHead(const std::string& head) {
  RequestHead parsed;
  size_t line_end = head.find("\r\n");
  parsed.request = head.substr(0, line_end);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos)
      next = head.size();
    std::string line = head.substr(pos, next - pos);
    // Only the first colon splits, so "Host: localhost:8080" keeps its port. A repeated header
    // replaces the earlier value.
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      parsed.headers[plat::Lower(plat::Trim(line.substr(0, colon)))] =
          plat::Trim(line.substr(colon + 1));
    pos = next + 2;
  }
  return parsed;
}

std::string HandshakeAnswer(const std::string& key) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         AcceptKey(key) + "\r\n\r\n";
}

std::string FrameHeader(uint8_t opcode, uint64_t n, bool final, const uint8_t* mask) {
  const char masked = mask ? static_cast<char>(0x80) : 0;
  std::string frame;
  frame.push_back(static_cast<char>((final ? 0x80 : 0) | opcode));
  // Lengths are big-endian in the shortest form: 125 fits the second byte, 300 becomes 126, 0x01,
  // 0x2C, and 70000 becomes 127 and eight bytes.
  if (n < 126) {
    frame.push_back(static_cast<char>(masked | n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(masked | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(masked | 127));
    for (int i = 7; i >= 0; --i)
      frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  }
  if (mask)
    frame.append(reinterpret_cast<const char*>(mask), 4);
  return frame;
}

std::string Frame(uint8_t opcode, const std::string& data, bool final, const uint8_t* mask) {
  std::string frame = FrameHeader(opcode, data.size(), final, mask) + data;
  if (mask) {
    const size_t start = frame.size() - data.size();
    for (size_t i = 0; i < data.size(); ++i)
      frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
  }
  return frame;
}

FrameReader::Event FrameReader::Next() {
  if (delivered_ == Event::kClose || delivered_ == Event::kError)
    return delivered_;
  // Cleared here rather than on delivery, because message() returns a reference the caller reads
  // between calls. After a ping nothing is cleared, since a message may be half read.
  if (delivered_ == Event::kMessage) {
    message_.clear();
    message_opcode_ = 0;
  }
  delivered_ = Event::kNeedMore;
  for (;;) {
    if (skip_) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(skip_, in_.size()));
      in_.erase(0, n);
      skip_ -= n;
      if (skip_)
        return delivered_ = Event::kNeedMore;
      continue;
    }
    // Until a frame is complete or skipped its bytes stay in in_, so each kNeedMore below lets the
    // next call parse the same header again.
    if (in_.size() < 2)
      return delivered_ = Event::kNeedMore;
    const auto* p = reinterpret_cast<const uint8_t*>(in_.data());
    const bool final = p[0] & 0x80;
    const uint8_t opcode = p[0] & 0x0f;
    const bool masked = p[1] & 0x80;
    uint64_t length = p[1] & 0x7f;
    size_t header = 2;
    if (length == 126) {
      if (in_.size() < 4)
        return delivered_ = Event::kNeedMore;
      length = (p[2] << 8) | p[3];
      header = 4;
    } else if (length == 127) {
      if (in_.size() < 10)
        return delivered_ = Event::kNeedMore;
      length = 0;
      for (int i = 0; i < 8; ++i)
        length = (length << 8) | p[2 + i];
      header = 10;
    }
    // Pages always mask; their control frames say little.
    const bool control = opcode & 0x8;
    if (!masked || (control && length > kMaxMessage))
      return delivered_ = Event::kError;
    if (in_.size() < header + 4)
      return delivered_ = Event::kNeedMore;
    if (!control) {
      if (opcode != kContinuation) {
        // The first frame of a message.
        message_.clear();
        message_opcode_ = opcode;
        skipping_ = false;
      }
      // Written as a subtraction because length can be near 2^64 and a sum could wrap; message_
      // never exceeds kMaxMessage. With 1,000,000 bytes held, a continuation of 48,576 still fits
      // and one of 48,577 is skipped.
      if (skipping_ || length > kMaxMessage - message_.size()) {
        const bool began = !skipping_;
        message_.clear();
        // Later continuation frames are skipped too, unless this one was the last. kSkipped is
        // reported once per message, however many frames it has.
        skipping_ = !final;
        in_.erase(0, header + 4);
        skip_ = length;
        if (began)
          return delivered_ = Event::kSkipped;
        continue;
      }
    }
    // The length is at most kMaxMessage by now, so this sum cannot overflow.
    if (in_.size() < header + 4 + length)
      return delivered_ = Event::kNeedMore;
    // Unmasked straight into the message (or the control frame's payload).
    const uint8_t* mask = p + header;
    const char* payload = in_.data() + header + 4;
    std::string& into = control ? control_ : message_;
    if (control)
      control_.clear();
    const size_t start = into.size();
    into.append(payload, length);
    for (size_t i = 0; i < length; ++i)
      into[start + i] = static_cast<char>(into[start + i] ^ mask[i % 4]);
    // Erased only after unmasking, since mask and payload point into in_.
    in_.erase(0, header + 4 + length);
    if (opcode == kClose)
      return delivered_ = Event::kClose;
    if (opcode == kPing)
      return delivered_ = Event::kPing;
    // A pong is dropped here, and a fragment that is not final waits for the next frame.
    if (control || !final)
      continue;
    return delivered_ = Event::kMessage;
  }
}

}  // namespace websocket
}  // namespace cefshim
