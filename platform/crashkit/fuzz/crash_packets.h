// How the crash wire fuzzer's inputs hold a connection's packets: each one as a two-byte
// little-endian length and that many bytes, cut to the largest message the server takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crashkit/crash_channel.h"

namespace crashfuzz {

inline std::vector<std::string> SplitPackets(const uint8_t* data, size_t size) {
  std::vector<std::string> packets;
  size_t pos = 0;
  while (pos + 2 <= size && packets.size() < 64) {
    size_t length = data[pos] | (static_cast<size_t>(data[pos + 1]) << 8);
    pos += 2;
    if (length > size - pos)
      length = size - pos;
    packets.emplace_back(reinterpret_cast<const char*>(data + pos),
                         length < crashkit::kMaxMessage ? length : crashkit::kMaxMessage);
    pos += length;
  }
  return packets;
}

inline std::string JoinPackets(const std::vector<std::string>& packets) {
  std::string bytes;
  for (const std::string& packet : packets) {
    bytes.push_back(static_cast<char>(packet.size() & 0xff));
    bytes.push_back(static_cast<char>(packet.size() >> 8));
    bytes += packet;
  }
  return bytes;
}

}  // namespace crashfuzz
