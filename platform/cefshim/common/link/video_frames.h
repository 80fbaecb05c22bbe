// Video frames on the renderer link (LinkFrameKind::kVideoFrame, browser to pagehost) and
// the stream announcements that come back (kVideoStreams). Shared by both ends.
//
// A kVideoFrame payload (wire codec numbers, little-endian):
//   string owner, string stream name, i32 width, i32 height, i32 rotation (degrees, as the
//   sender gave it), i64 render time (ms), u32 byte count of the planes, then the planes
//   tightly packed: Y (width x height), U and V ((width+1)/2 x (height+1)/2 each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cefshim {

// Owner and stream names longer than this are refused on both ends.
constexpr size_t kMaxVideoNameLength = 256;
// Pictures wider or higher than this are refused.
constexpr int kMaxVideoDimension = 8192;

// One I420 picture as a sender holds it (rows may be padded to the strides).
struct I420Picture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  int width = 0;
  int height = 0;
};

// True when every plane is there, the size is at least 1x1 (and at most
// kMaxVideoDimension each way) and no stride is shorter than its plane's row.
bool IsUsableI420(const I420Picture& picture);

// The packed size of the three planes of a width x height picture.
size_t PackedI420Size(int width, int height);

// The kVideoFrame payload for |picture| (which must be usable): the only copy of its pixels.
// Reads exactly the visible part of each row, never beyond stride x rows.
std::string EncodeVideoFrame(const std::string& owner,
                             const std::string& name,
                             const I420Picture& picture,
                             int rotation,
                             int64_t render_time_ms);

struct VideoFrameHeader {
  std::string owner;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rotation = 0;
  int64_t render_time_ms = 0;
  size_t planes_offset = 0;  // where the packed planes start in the payload
  size_t planes_size = 0;
};

// Reads a kVideoFrame payload; false when it is malformed (sizes that do not add up, names
// too long, dimensions out of range).
bool DecodeVideoFrameHeader(const std::string& payload, VideoFrameHeader* header);

// kVideoStreams payloads.
std::string EncodeVideoStreamInterest(bool shown,
                                      const std::string& owner,
                                      const std::string& name);
bool DecodeVideoStreamInterest(const std::string& payload,
                               bool* shown,
                               std::string* owner,
                               std::string* name);

}  // namespace cefshim
