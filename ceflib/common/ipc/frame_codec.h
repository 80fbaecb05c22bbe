// The channel's wire format, shared by both ends. All integers are 32-bit little-endian.
//
// Frames are carried by queue messages of at most kMaxMessageSize bytes; a frame always
// starts at the beginning of a message and every message but its last is full.
//   client to extension:  N (payload length, not counting itself), then N payload bytes.
//   extension to client:  T (whole frame length, counting itself), then T - 4 bytes.
// Control payloads from the client: "heart\0" (heartbeat), "end\0" (stop serving); every
// other client payload is a request text. The extension's first frame is the
// acknowledgement (T = 8, "ack\0"); each later one starts with a kind after T:
//   kind 1, video frame:  n, n bytes user id, type, Y stride, U stride, V stride, width,
//                         height, rotation, render time (low 32 bits of the ms stamp),
//                         Y plane (Y stride x height), U and V planes (c bytes each,
//                         c = U stride x height / 2, truncated); T = 44 + n + Y + 2c.
//   kind 3, event:        a, b, c (lengths of extension id, name, data), then the three
//                         texts; T = 20 + a + b + c.
//   kind 4, reply:        n, then n bytes of JSON text; T = 12 + n.
// No length read from a peer is trusted: a frame is at most kMaxFramePayload bytes and every
// inner length must fit inside its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ceflib/common/ipc/packet_pool.h"

namespace ipc {

constexpr size_t kMaxMessageSize = 4096;
// The largest payload either end accepts (a 1080p I420 frame is about 3 MiB).
constexpr size_t kMaxFramePayload = 16u << 20;

constexpr int32_t kFrameKindVideo = 1;
constexpr int32_t kFrameKindEvent = 3;
constexpr int32_t kFrameKindMethodReply = 4;

// How the first four bytes of a frame count.
enum class LengthRule {
  kPayloadOnly,  // client to extension
  kWholeFrame,   // extension to client
};

inline void PutInt32(uint8_t* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}
inline int32_t GetInt32(const uint8_t* at) {
  return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                              uint32_t{at[3]} << 24);
}

// The control payloads, with their NUL.
extern const char kHeartPayload[6];  // "heart"
extern const char kEndPacket[4];     // "end"
extern const char kAckPayload[4];    // "ack"
bool IsHeartPayload(const uint8_t* payload, size_t size);
bool IsEndPayload(const uint8_t* payload, size_t size);
bool IsAckPayload(const uint8_t* payload, size_t size);

// A client frame: N, then the payload. Empty when the payload is over the limit or the
// pool has no buffer.
PacketBlock EncodeClientFrame(const void* payload, size_t size);
// The extension's acknowledgement frame (8 bytes).
PacketBlock EncodeAckFrame();
// A kind-4 frame around a JSON text.
PacketBlock EncodeMethodReplyFrame(std::string_view json);
// A kind-3 frame; a null name or data leaves its bytes zero.
PacketBlock EncodeEventFrame(std::string_view extension_id,
                             const char* name,
                             size_t name_size,
                             const char* data,
                             size_t data_size);

// The fields of a video frame as the channel carries them.
struct VideoFrameHeader {
  int32_t type = 0;
  int32_t y_stride = 0;
  int32_t u_stride = 0;
  int32_t v_stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rotation = 0;
  int32_t render_time = 0;  // low 32 bits of the frame's millisecond time stamp
};
// Plane sizes by the channel's rule; false when a stride or height is negative or the
// frame would exceed the limit.
bool VideoPlaneSizes(const VideoFrameHeader& header, size_t* y_size, size_t* uv_size);
// A kind-1 frame; a null plane leaves its bytes zero. Empty when the sizes are refused or
// the pool has no buffer.
PacketBlock EncodeVideoFrame(std::string_view user_id,
                             const VideoFrameHeader& header,
                             const uint8_t* y,
                             const uint8_t* u,
                             const uint8_t* v);

// Views into an extension payload (the bytes after T); valid while the payload is.
struct EventView {
  std::string_view extension_id, name, data;
};
struct MethodReplyView {
  std::string_view json;
};
struct VideoFrameView {
  std::string_view user_id;
  VideoFrameHeader header;
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  size_t y_size = 0;
  size_t uv_size = 0;
};
// The kind of an extension payload, 0 when it is shorter than a kind.
int32_t PayloadKind(const uint8_t* payload, size_t size);
// Each checks the kind and every length against the payload; false on any mismatch.
bool DecodeEvent(const uint8_t* payload, size_t size, EventView* out);
bool DecodeMethodReply(const uint8_t* payload, size_t size, MethodReplyView* out);
bool DecodeVideoFrame(const uint8_t* payload, size_t size, VideoFrameView* out);

}  // namespace ipc
