// Feeds arbitrary bytes to the push server's WebSocket codec as a page's connection brings
// them. Reading them all at once and a few bytes at a time gives the same events; no
// message or ping is longer than the bound; every message read, written again as a page
// writes it (fragmented, a ping between its frames), reads back the same; and the bytes read
// as a handshake's head give a request line and lower-case header names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "renderer/websocket_codec.h"

namespace {

namespace ws = cefshim::websocket;
using Event = ws::FrameReader::Event;

struct Read {
  Event event;
  uint8_t opcode;
  std::string message;
  bool operator==(const Read& other) const {
    return event == other.event && opcode == other.opcode && message == other.message;
  }
};

// Appends to |reads| the events of |reader| until it needs more bytes; false once it has
// closed or failed.
bool Drain(ws::FrameReader& reader, std::vector<Read>* reads) {
  for (;;) {
    const Event event = reader.Next();
    if (event == Event::kNeedMore)
      return true;
    Read read{event, 0, std::string()};
    if (event == Event::kMessage || event == Event::kPing) {
      if (reader.message().size() > ws::kMaxMessage)
        std::abort();
      read.message = reader.message();
      if (event == Event::kMessage)
        read.opcode = reader.opcode();
    }
    reads->push_back(std::move(read));
    if (event == Event::kClose || event == Event::kError)
      return false;
  }
}

void CheckRoundTrip(const Read& read, const uint8_t mask[4]) {
  const std::string& message = read.message;
  const size_t half = message.size() / 2;
  const std::string bytes = ws::Frame(read.opcode, message.substr(0, half), false, mask) +
                            ws::Frame(ws::kPing, "p", true, mask) +
                            ws::Frame(ws::kContinuation, message.substr(half), true, mask);
  ws::FrameReader reader;
  reader.Append(bytes.data(), bytes.size());
  if (reader.Next() != Event::kPing || reader.message() != "p")
    std::abort();
  if (reader.Next() != Event::kMessage || reader.opcode() != read.opcode ||
      reader.message() != message || reader.Next() != Event::kNeedMore || reader.buffered())
    std::abort();
}

void CheckHead(const uint8_t* data, size_t size) {
  const ws::RequestHead head =
      ws::ParseRequestHead(std::string(reinterpret_cast<const char*>(data), size));
  if (head.request.find("\r\n") != std::string::npos)
    std::abort();
  for (const auto& header : head.headers) {
    for (char c : header.first) {
      if (c >= 'A' && c <= 'Z')
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5)
    return 0;
  // The first byte sets the size of the pieces, the next four the mask of the round trip.
  const size_t piece = data[0] % 16 + 1;
  const uint8_t mask[4] = {data[1], data[2], data[3], data[4]};
  data += 5;
  size -= 5;
  const char* bytes = reinterpret_cast<const char*>(data);

  ws::FrameReader whole;
  whole.Append(bytes, size);
  std::vector<Read> reads;
  Drain(whole, &reads);

  ws::FrameReader pieces;
  std::vector<Read> piece_reads;
  for (size_t at = 0; at < size; at += piece) {
    pieces.Append(bytes + at, std::min(piece, size - at));
    if (!Drain(pieces, &piece_reads))
      break;
  }
  if (!(piece_reads == reads))
    std::abort();

  for (const Read& read : reads) {
    if (read.event == Event::kMessage)
      CheckRoundTrip(read, mask);
  }
  CheckHead(data, size);
  return 0;
}
