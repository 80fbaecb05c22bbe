/*
 * Builds and parses the channel's frames. Encoders work out the total size, take one pool block of
 * that size and fill it front to back; an empty block reports failure. Decoders get the payload
 * without T, check the kind and lengths, and return views that copy nothing. Field order is
 * written out separately in each encoder and its decoder, so the two must change together.
 */
#include "ceflib/common/ipc/frame_codec.h"

#include <cstring>

namespace ipc {

const char kHeartPayload[6] = "heart";
const char kEndPacket[4] = "end";
const char kAckPayload[4] = "ack";

namespace {

// These sizes include the four bytes of T. Decoders see payloads without T and so subtract 4: a
// video header is 40 bytes there, an event's 16 and a reply's 8.
constexpr size_t kVideoHeaderSize = 44;  // T, kind, n and the eight fields
constexpr size_t kEventHeaderSize = 20;
constexpr size_t kReplyHeaderSize = 12;

// The callers' word_size includes the closing NUL, so the five bytes of "heart" alone do not
// match. Bytes after the word are ignored.
bool StartsWith(const uint8_t* payload, size_t size, const char* word, size_t word_size) {
  return size >= word_size && std::memcmp(payload, word, word_size) == 0;
}

// A non-negative length read at |at|, or -1.
int64_t ReadLength(const uint8_t* at) {
  int32_t value = GetInt32(at);
  return value < 0 ? -1 : value;
}

void CopyOrZero(uint8_t* to, const void* from, size_t size) {
  if (!size)
    return;
  if (from)
    std::memcpy(to, from, size);
  else
    std::memset(to, 0, size);
}

// Writes an extension frame front to back into a fresh pool block: T, then the fields.
class FrameWriter {
 public:
  // Empty when |total| is over the limit or the pool has no buffer.
  explicit FrameWriter(size_t total)
      : block_(total <= kMaxFramePayload + 4 ? PacketBlock::Allocate(total) : PacketBlock()),
        at_(block_.data()) {
    if (block_)
      Int(static_cast<int32_t>(total));
  }
  // Must be tested before the first write, because Int and Bytes do not check for an empty block.
  explicit operator bool() const { return bool(block_); }
  void Int(int32_t value) {
    PutInt32(at_, value);
    at_ += 4;
  }
  void Size(size_t value) { Int(static_cast<int32_t>(value)); }
  // No bounds are checked here: the sizes written must add up to the total given to the
  // constructor. A null source still advances at_, so later fields keep their places.
  void Bytes(const void* from, size_t size) {
    CopyOrZero(at_, from, size);
    at_ += size;
  }
  PacketBlock Take() { return std::move(block_); }

 private:
  PacketBlock block_;
  uint8_t* at_;
};

}  // namespace

bool IsHeartPayload(const uint8_t* payload, size_t size) {
  return StartsWith(payload, size, kHeartPayload, sizeof(kHeartPayload));
}
bool IsEndPayload(const uint8_t* payload, size_t size) {
  return StartsWith(payload, size, kEndPacket, sizeof(kEndPacket));
}
bool IsAckPayload(const uint8_t* payload, size_t size) {
  return StartsWith(payload, size, kAckPayload, sizeof(kAckPayload));
}

PacketBlock EncodeClientFrame(const void* payload, size_t size) {
  // Checking the limit first also keeps size + 4 from wrapping.
  if (size > kMaxFramePayload)
    return PacketBlock();
  PacketBlock block = PacketBlock::Allocate(size + 4);
  if (!block)
    return block;
  PutInt32(block.data(), static_cast<int32_t>(size));
  CopyOrZero(block.data() + 4, payload, size);
  return block;
}

PacketBlock EncodeAckFrame() {
  // 4 bytes of T and 4 of "ack" with its NUL make 8. No kind follows T, so this payload is
  // recognised by its text.
  FrameWriter frame(4 + sizeof(kAckPayload));
  if (frame)
    frame.Bytes(kAckPayload, sizeof(kAckPayload));
  return frame.Take();
}

PacketBlock EncodeMethodReplyFrame(std::string_view json) {
  // Tested before the header is added so that the sum cannot wrap. FrameWriter then applies the
  // limit to the whole payload: with 8 bytes of kind and length in front, the longest text that
  // fits is kMaxFramePayload - 8.
  if (json.size() > kMaxFramePayload)
    return PacketBlock();
  FrameWriter frame(kReplyHeaderSize + json.size());
  if (!frame)
    return PacketBlock();
  frame.Int(kFrameKindMethodReply);
  frame.Size(json.size());
  frame.Bytes(json.data(), json.size());
  return frame.Take();
}

PacketBlock EncodeEventFrame(std::string_view extension_id,
                             const char* name,
                             size_t name_size,
                             const char* data,
                             size_t data_size) {
  // Each length is bounded on its own so that their sum cannot wrap; FrameWriter checks the sum.
  if (extension_id.size() > kMaxFramePayload || name_size > kMaxFramePayload ||
      data_size > kMaxFramePayload)
    return PacketBlock();
  FrameWriter frame(kEventHeaderSize + extension_id.size() + name_size + data_size);
  if (!frame)
    return PacketBlock();
  frame.Int(kFrameKindEvent);
  frame.Size(extension_id.size());
  frame.Size(name_size);
  frame.Size(data_size);
  frame.Bytes(extension_id.data(), extension_id.size());
  frame.Bytes(name, name_size);
  frame.Bytes(data, data_size);
  return frame.Take();
}

bool VideoPlaneSizes(const VideoFrameHeader& header, size_t* y_size, size_t* uv_size) {
  if (header.y_stride < 0 || header.u_stride < 0 || header.height < 0)
    return false;
  // Two non-negative 32-bit values multiply without overflow in 64 bits. The chroma product is
  // halved after multiplying: strides 4 and 2 with height 3 give y = 12 and c = 6 / 2 = 3, while a
  // chroma stride of 3 would give 9 / 2 = 4.
  uint64_t y = uint64_t(header.y_stride) * uint64_t(header.height);
  uint64_t c = uint64_t(header.u_stride) * uint64_t(header.height) / 2;
  if (y > kMaxFramePayload || c > kMaxFramePayload || y + 2 * c > kMaxFramePayload)
    return false;
  *y_size = static_cast<size_t>(y);
  *uv_size = static_cast<size_t>(c);
  return true;
}

PacketBlock EncodeVideoFrame(std::string_view user_id,
                             const VideoFrameHeader& header,
                             const uint8_t* y,
                             const uint8_t* u,
                             const uint8_t* v) {
  size_t y_size = 0, c = 0;
  if (!VideoPlaneSizes(header, &y_size, &c) || user_id.size() > kMaxFramePayload)
    return PacketBlock();
  FrameWriter frame(kVideoHeaderSize + user_id.size() + y_size + 2 * c);
  if (!frame)
    return PacketBlock();
  frame.Int(kFrameKindVideo);
  frame.Size(user_id.size());
  frame.Bytes(user_id.data(), user_id.size());
  // The eight fields follow the user id and must keep the order of the fields array in
  // DecodeVideoFrame.
  for (int32_t field : {header.type, header.y_stride, header.u_stride, header.v_stride,
                        header.width, header.height, header.rotation, header.render_time})
    frame.Int(field);
  frame.Bytes(y, y_size);
  frame.Bytes(u, c);
  frame.Bytes(v, c);
  return frame.Take();
}

int32_t PayloadKind(const uint8_t* payload, size_t size) {
  return size >= 4 ? GetInt32(payload) : 0;
}

bool DecodeEvent(const uint8_t* payload, size_t size, EventView* out) {
  // The payload starts after T: kind, a, b, c, texts.
  if (size < kEventHeaderSize - 4 || PayloadKind(payload, size) != kFrameKindEvent)
    return false;
  // The 64-bit values let three lengths near the 32-bit maximum be added without overflow. The sum
  // must match exactly, so trailing bytes are refused too: lengths 3, 8 and 11 need a payload of
  // 16 + 22 = 38 bytes.
  int64_t a = ReadLength(payload + 4), b = ReadLength(payload + 8), c = ReadLength(payload + 12);
  if (a < 0 || b < 0 || c < 0 || uint64_t(a + b + c) != size - (kEventHeaderSize - 4))
    return false;
  const char* text = reinterpret_cast<const char*>(payload) + kEventHeaderSize - 4;
  out->extension_id = std::string_view(text, a);
  out->name = std::string_view(text + a, b);
  out->data = std::string_view(text + a + b, c);
  return true;
}

bool DecodeMethodReply(const uint8_t* payload, size_t size, MethodReplyView* out) {
  if (size < kReplyHeaderSize - 4 || PayloadKind(payload, size) != kFrameKindMethodReply)
    return false;
  int64_t n = ReadLength(payload + 4);
  if (n < 0 || uint64_t(n) != size - (kReplyHeaderSize - 4))
    return false;
  out->json = std::string_view(reinterpret_cast<const char*>(payload) + kReplyHeaderSize - 4, n);
  return true;
}

bool DecodeVideoFrame(const uint8_t* payload, size_t size, VideoFrameView* out) {
  if (size < kVideoHeaderSize - 4 || PayloadKind(payload, size) != kFrameKindVideo)
    return false;
  int64_t n = ReadLength(payload + 4);
  // The id needs only to fit at this point, because the plane sizes are not known yet. Passing
  // this test guarantees that the eight fields behind the id lie inside the payload.
  if (n < 0 || uint64_t(n) > size - (kVideoHeaderSize - 4))
    return false;
  const uint8_t* at = payload + 8;
  out->user_id = std::string_view(reinterpret_cast<const char*>(at), n);
  at += n;
  int32_t* fields[] = {&out->header.type,     &out->header.y_stride,   &out->header.u_stride,
                       &out->header.v_stride, &out->header.width,      &out->header.height,
                       &out->header.rotation, &out->header.render_time};
  for (int32_t* field : fields) {
    *field = GetInt32(at);
    at += 4;
  }
  // The user id and header are already written to out by now, so a caller must not use out after a
  // false return.
  if (!VideoPlaneSizes(out->header, &out->y_size, &out->uv_size))
    return false;
  // Total size must match before the plane pointers are set. A 4-byte id with planes of 12, 3 and
  // 3 bytes needs 40 + 4 + 12 + 6 = 62.
  if (uint64_t(kVideoHeaderSize - 4) + n + out->y_size + 2 * out->uv_size != size)
    return false;
  out->y = at;
  out->u = at + out->y_size;
  out->v = out->u + out->uv_size;
  return true;
}

}  // namespace ipc
