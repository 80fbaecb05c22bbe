// The parts of a room segment that the room fuzzer takes from its input, in input order:
// everything in the header but its mutex (another member writes all of it), each video
// slot's counter and the two frame headers (not the pixels), each audio ring's counter
// and frame headers (not the samples). Shared by the fuzzer, which writes an input into a
// live room, and the seed writer, which reads a room that real members used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/velaengine/src/room_segment.h"

namespace velafuzz {

struct Field {
  size_t offset;  // from the start of the segment
  size_t length;
};

inline std::vector<Field> RoomFields() {
  using namespace vela;
  std::vector<Field> fields;
  // Magic, version and size; then closed up to the end of the member table.
  fields.push_back({0, offsetof(RoomHeader, mutex)});
  fields.push_back(
      {offsetof(RoomHeader, closed), sizeof(RoomHeader) - offsetof(RoomHeader, closed)});
  const size_t slots = RoomVideoSlotsOffset();
  for (int i = 0; i < kMaxMembers; ++i) {
    const size_t slot = slots + i * sizeof(VideoSlot);
    fields.push_back({slot + offsetof(VideoSlot, latest), sizeof(uint64_t)});
    for (int b = 0; b < 2; ++b) {
      const size_t buffer = slot + offsetof(VideoSlot, buffers) + b * sizeof(FrameBuffer);
      fields.push_back({buffer, offsetof(FrameBuffer, data)});
    }
  }
  const size_t rings = RoomAudioRingsOffset();
  for (int i = 0; i < kMaxMembers; ++i) {
    const size_t ring = rings + i * sizeof(AudioRing);
    fields.push_back({ring + offsetof(AudioRing, written), sizeof(uint64_t)});
    for (int f = 0; f < kAudioRingFrames; ++f) {
      const size_t frame = ring + offsetof(AudioRing, frames) + f * sizeof(AudioRingFrame);
      fields.push_back({frame, offsetof(AudioRingFrame, samples)});
    }
  }
  return fields;
}

// Copies |size| input bytes into the fields of |segment| in order; a short input leaves
// the rest as it was.
inline void WriteFields(uint8_t* segment, const uint8_t* data, size_t size) {
  for (const Field& f : RoomFields()) {
    if (size == 0)
      return;
    const size_t n = f.length < size ? f.length : size;
    std::memcpy(segment + f.offset, data, n);
    data += n;
    size -= n;
  }
}

// The fields of |segment| as one input.
inline std::string ReadFields(const uint8_t* segment) {
  std::string out;
  for (const Field& f : RoomFields())
    out.append(reinterpret_cast<const char*>(segment + f.offset), f.length);
  return out;
}

}  // namespace velafuzz
