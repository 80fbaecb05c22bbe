/*
 * Copies the three planes of a video frame to and from one buffer without row padding. Both
 * directions first ask CanPackI420, then walk the same plane table from PlanesOf, so that what one
 * packs the other puts back in place. The caller must provide PackedI420Size bytes, as the
 * buffer's length is not checked here.
 */
#include "liveclass/ai/i420_packing.h"

#include <cstring>

namespace {

struct Plane {
  uint8_t* data;
  int32_t stride;
  int32_t width;
  int32_t rows;
};

// The three planes of |frame| with their row widths and row counts.
void PlanesOf(const velartc::VideoFrame& frame, Plane planes[3]) {
  // Halving is exact because odd sizes are refused before this is called.
  const int32_t cw = frame.width / 2, ch = frame.height / 2;
  planes[0] = {frame.yBuffer, frame.yStride, frame.width, frame.height};
  planes[1] = {frame.uBuffer, frame.uStride, cw, ch};
  planes[2] = {frame.vBuffer, frame.vStride, cw, ch};
}

}  // namespace

size_t PackedI420Size(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width % 2 || height % 2)
    return 0;
  // Widened before multiplying, so the product is not held to 32 bits; 640 x 480 gives 460800.
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}

bool CanPackI420(const velartc::VideoFrame& frame) {
  if (frame.type != 0 || PackedI420Size(frame.width, frame.height) == 0)
    return false;
  Plane planes[3];
  PlanesOf(frame, planes);
  for (const Plane& plane : planes) {
    if (!plane.data || plane.stride < plane.width)
      return false;
  }
  return true;
}

bool PackI420(const velartc::VideoFrame& frame, uint8_t* out) {
  if (!out || !CanPackI420(frame))
    return false;
  Plane planes[3];
  PlanesOf(frame, planes);
  for (const Plane& plane : planes) {
    for (int32_t row = 0; row < plane.rows; ++row) {
      // With width 4 and stride 8, row 1 is read from byte 8 of the plane and written at byte 4.
      std::memcpy(out, plane.data + static_cast<size_t>(row) * plane.stride, plane.width);
      out += plane.width;
    }
  }
  return true;
}

bool UnpackI420(const uint8_t* packed, velartc::VideoFrame* frame) {
  if (!packed || !frame || !CanPackI420(*frame))
    return false;
  Plane planes[3];
  PlanesOf(*frame, planes);
  for (const Plane& plane : planes) {
    for (int32_t row = 0; row < plane.rows; ++row) {
      std::memcpy(plane.data + static_cast<size_t>(row) * plane.stride, packed, plane.width);
      packed += plane.width;
    }
  }
  return true;
}
