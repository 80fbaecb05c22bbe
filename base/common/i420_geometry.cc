/*
 * Checks picture sizes and strides first, then each plane's extent against its byte count.
 */
#include "base/common/i420_geometry.h"

namespace plat {

namespace {

// Whether rows of |row_bytes| bytes, |stride| apart, fit in |available| bytes.
bool PlaneFits(int64_t stride, int64_t row_bytes, int64_t rows, size_t available) {
  // A 5x3 luma plane with stride 8 needs 8 * 2 + 5 = 21 bytes. |rows| must be at least 1.
  return static_cast<uint64_t>(stride * (rows - 1) + row_bytes) <= available;
}

}  // namespace

bool IsI420GeometryValid(const I420Geometry& p) {
  if (p.width < 1 || p.height < 1)
    return false;
  const int64_t chroma_width = I420ChromaSize(p.width);
  return p.y_stride >= p.width && p.u_stride >= chroma_width && p.v_stride >= chroma_width;
}

bool I420PlanesFit(const I420Geometry& p, size_t y_bytes, size_t u_bytes, size_t v_bytes) {
  // This goes first because PlaneFits relies on positive sizes; a negative extent would turn huge
  // in its unsigned cast.
  if (!IsI420GeometryValid(p))
    return false;
  const int64_t chroma_width = I420ChromaSize(p.width);
  const int64_t chroma_rows = I420ChromaSize(p.height);
  return PlaneFits(p.y_stride, p.width, p.height, y_bytes) &&
         PlaneFits(p.u_stride, chroma_width, chroma_rows, u_bytes) &&
         PlaneFits(p.v_stride, chroma_width, chroma_rows, v_bytes);
}

}  // namespace plat
