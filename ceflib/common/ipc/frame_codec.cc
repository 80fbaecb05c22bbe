#include "ceflib/common/ipc/frame_codec.h"

#include <cstring>

namespace ipc {

const char kHeartPayload[6] = "heart";
const char kEndPacket[4] = "end";
const char kAckPayload[4] = "ack";

namespace {

constexpr size_t kVideoHeaderSize = 44;  // T, kind, n and the eight fields
constexpr size_t kEventHeaderSize = 20;
constexpr size_t kReplyHeaderSize = 12;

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
  PacketBlock block = PacketBlock::Allocate(4 + sizeof(kAckPayload));
  if (block) {
    PutInt32(block.data(), static_cast<int32_t>(block.size()));
    std::memcpy(block.data() + 4, kAckPayload, sizeof(kAckPayload));
  }
  return block;
}

PacketBlock EncodeMethodReplyFrame(std::string_view json) {
  if (json.size() > kMaxFramePayload - 8)
    return PacketBlock();
  PacketBlock block = PacketBlock::Allocate(kReplyHeaderSize + json.size());
  if (!block)
    return block;
  PutInt32(block.data(), static_cast<int32_t>(block.size()));
  PutInt32(block.data() + 4, kFrameKindMethodReply);
  PutInt32(block.data() + 8, static_cast<int32_t>(json.size()));
  CopyOrZero(block.data() + kReplyHeaderSize, json.data(), json.size());
  return block;
}

PacketBlock EncodeEventFrame(std::string_view extension_id,
                             const char* name,
                             size_t name_size,
                             const char* data,
                             size_t data_size) {
  size_t total = kEventHeaderSize + extension_id.size() + name_size + data_size;
  if (extension_id.size() > kMaxFramePayload || name_size > kMaxFramePayload ||
      data_size > kMaxFramePayload || total > kMaxFramePayload + 4)
    return PacketBlock();
  PacketBlock block = PacketBlock::Allocate(total);
  if (!block)
    return block;
  uint8_t* at = block.data();
  PutInt32(at, static_cast<int32_t>(total));
  PutInt32(at + 4, kFrameKindEvent);
  PutInt32(at + 8, static_cast<int32_t>(extension_id.size()));
  PutInt32(at + 12, static_cast<int32_t>(name_size));
  PutInt32(at + 16, static_cast<int32_t>(data_size));
  at += kEventHeaderSize;
  CopyOrZero(at, extension_id.data(), extension_id.size());
  at += extension_id.size();
  CopyOrZero(at, name, name_size);
  at += name_size;
  CopyOrZero(at, data, data_size);
  return block;
}

bool VideoPlaneSizes(const VideoFrameHeader& header, size_t* y_size, size_t* uv_size) {
  if (header.y_stride < 0 || header.u_stride < 0 || header.height < 0)
    return false;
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
  size_t total = kVideoHeaderSize + user_id.size() + y_size + 2 * c;
  if (total > kMaxFramePayload + 4)
    return PacketBlock();
  PacketBlock block = PacketBlock::Allocate(total);
  if (!block)
    return block;
  uint8_t* at = block.data();
  PutInt32(at, static_cast<int32_t>(total));
  PutInt32(at + 4, kFrameKindVideo);
  PutInt32(at + 8, static_cast<int32_t>(user_id.size()));
  at += 12;
  CopyOrZero(at, user_id.data(), user_id.size());
  at += user_id.size();
  const int32_t fields[] = {header.type,  header.y_stride, header.u_stride, header.v_stride,
                            header.width, header.height,   header.rotation, header.render_time};
  for (int32_t field : fields) {
    PutInt32(at, field);
    at += 4;
  }
  CopyOrZero(at, y, y_size);
  at += y_size;
  CopyOrZero(at, u, c);
  at += c;
  CopyOrZero(at, v, c);
  return block;
}

int32_t PayloadKind(const uint8_t* payload, size_t size) {
  return size >= 4 ? GetInt32(payload) : 0;
}

bool DecodeEvent(const uint8_t* payload, size_t size, EventView* out) {
  // The payload starts after T: kind, a, b, c, texts.
  if (size < kEventHeaderSize - 4 || PayloadKind(payload, size) != kFrameKindEvent)
    return false;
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
  if (!VideoPlaneSizes(out->header, &out->y_size, &out->uv_size))
    return false;
  if (uint64_t(kVideoHeaderSize - 4) + n + out->y_size + 2 * out->uv_size != size)
    return false;
  out->y = at;
  out->u = at + out->y_size;
  out->v = out->u + out->uv_size;
  return true;
}

}  // namespace ipc
