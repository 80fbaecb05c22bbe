/*
 * Packs I420 pictures and stream announcements into byte strings and reads them back. A sender is
 * expected to pass its picture through IsUsableI420 first, since EncodeVideoFrame trusts the
 * pointers, sizes and strides it is given. Both directions take the plane byte count from
 * PackedI420Size, so encoder and decoder agree on the layout without sending strides. Decoding
 * copies no pixels: it reports where the planes lie inside the payload, so the payload must
 * outlive that use.
 */
#include "common/link/video_frames.h"

#include <cstring>

#include "base/common/i420_geometry.h"
#include "common/link/wire_codec.h"

namespace cefshim {

namespace {

// Rounds up, so an odd size still has a chroma sample for its last column or row: 5 gives 3, 4
// gives 2.
int ChromaSize(int size) {
  return (size + 1) / 2;
}

// Appends the rows without their padding. The string grows once, before the pointer into it is
// taken, because a later resize could move the buffer.
void PackPlane(std::string* out, const uint8_t* plane, int stride, int width, int rows) {
  const size_t start = out->size();
  out->resize(start + static_cast<size_t>(width) * rows);
  char* to = &(*out)[start];
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(row) * width,
                plane + static_cast<size_t>(row) * static_cast<size_t>(stride), width);
}

bool NameUsable(const std::string& text) {
  return !text.empty() && text.size() <= kMaxVideoNameLength;
}

}  // namespace

bool IsUsableI420(const I420Picture& p) {
  if (!p.y || !p.u || !p.v)
    return false;
  // Bounds the size before the geometry check, and with it the products that PackedI420Size forms.
  if (p.width > kMaxVideoDimension || p.height > kMaxVideoDimension)
    return false;
  return plat::IsI420GeometryValid({p.width, p.height, p.y_stride, p.u_stride, p.v_stride});
}

size_t PackedI420Size(int width, int height) {
  // For 5x3 the chroma planes are 3x2 each, so the result is 15 + 2 * 6 = 27 bytes.
  const size_t chroma = static_cast<size_t>(ChromaSize(width)) * ChromaSize(height);
  return static_cast<size_t>(width) * height + 2 * chroma;
}

std::string EncodeVideoFrame(const std::string& owner,
                             const std::string& name,
                             const I420Picture& p,
                             int rotation,
                             int64_t render_time_ms) {
  const size_t planes = PackedI420Size(p.width, p.height);
  std::string payload;
  // Two length-prefixed strings, three i32 (12), the i64 time (8) and the u32 plane count (4),
  // then the pixels. Keep this sum in step with the writes below, or the string reallocates while
  // the planes are added.
  payload.reserve(4 + owner.size() + 4 + name.size() + 12 + 8 + 4 + planes);
  WireWriter writer(&payload);
  writer.PutString(owner);
  writer.PutString(name);
  writer.PutI32(p.width);
  writer.PutI32(p.height);
  writer.PutI32(rotation);
  writer.PutI64(render_time_ms);
  writer.PutU32(static_cast<uint32_t>(planes));
  const int chroma_width = ChromaSize(p.width);
  const int chroma_rows = ChromaSize(p.height);
  PackPlane(&payload, p.y, p.y_stride, p.width, p.height);
  PackPlane(&payload, p.u, p.u_stride, chroma_width, chroma_rows);
  PackPlane(&payload, p.v, p.v_stride, chroma_width, chroma_rows);
  return payload;
}

bool DecodeVideoFrameHeader(const std::string& payload, VideoFrameHeader* header) {
  // Fields are stored as they are read, so after a false answer |header| may be partly filled.
  WireReader reader(payload.data(), payload.size());
  uint32_t planes = 0;
  if (!reader.GetString(&header->owner) || !reader.GetString(&header->name) ||
      !reader.GetI32(&header->width) || !reader.GetI32(&header->height) ||
      !reader.GetI32(&header->rotation) || !reader.GetI64(&header->render_time_ms) ||
      !reader.GetU32(&planes))
    return false;
  if (!NameUsable(header->owner) || !NameUsable(header->name) || header->width < 1 ||
      header->height < 1 || header->width > kMaxVideoDimension ||
      header->height > kMaxVideoDimension)
    return false;
  // The announced count must match both the dimensions and the bytes left, which refuses truncated
  // planes as well as trailing data.
  if (planes != PackedI420Size(header->width, header->height) || reader.remaining() != planes)
    return false;
  header->planes_offset = payload.size() - planes;
  header->planes_size = planes;
  return true;
}

std::string EncodeVideoStreamInterest(bool shown,
                                      const std::string& owner,
                                      const std::string& name) {
  std::string payload;
  WireWriter writer(&payload);
  writer.PutU8(shown ? 1 : 0);
  writer.PutString(owner);
  writer.PutString(name);
  return payload;
}

bool DecodeVideoStreamInterest(const std::string& payload,
                               bool* shown,
                               std::string* owner,
                               std::string* name) {
  WireReader reader(payload.data(), payload.size());
  uint8_t flag = 0;
  // Only 0 and 1 count as a flag, and nothing may follow the second name.
  if (!reader.GetU8(&flag) || flag > 1 || !reader.GetString(owner) || !reader.GetString(name) ||
      !reader.AtEnd())
    return false;
  *shown = flag == 1;
  // The outputs are already written here; callers may use them only when the answer is true.
  return NameUsable(*owner) && NameUsable(*name);
}

}  // namespace cefshim
