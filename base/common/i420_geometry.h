// The geometry of one I420 picture (a Y plane and two half-size chroma planes, each row
// |stride| bytes after the previous one), as the checks on video frames need it: whether
// the sizes and strides make a picture at all, and whether its planes lie inside the bytes
// a sender carried for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct I420Geometry {
  int64_t width = 0;
  int64_t height = 0;
  int64_t y_stride = 0;
  int64_t u_stride = 0;
  int64_t v_stride = 0;
};

// The width or height of the chroma planes for a luma width or height of |size|.
inline int64_t I420ChromaSize(int64_t size) {
  return (size + 1) / 2;
}

// At least 1x1, and no stride shorter than its plane's row.
bool IsI420GeometryValid(const I420Geometry& picture);

// Valid, and each plane, read row by row with its own stride, lies inside the bytes given
// for it (the last row needs only its visible part).
bool I420PlanesFit(const I420Geometry& picture, size_t y_bytes, size_t u_bytes, size_t v_bytes);

}  // namespace plat
