/*
 * Lays out convolution input as a matrix, copying the image values under the kernel window of each
 * output pixel into one contiguous row. The whole-image and row-range functions divide the work
 * and advance dst, while the pixel-range function does the copying. Output starts at the dst
 * passed in whatever the first row or column, so a caller can build the matrix in bands in one
 * small buffer. Nothing is kept between calls, and src and dst must not overlap.
 */
#include "orrery/nexel/kernels/patches.h"

#include <cstring>

namespace nexel {

void BuildPatches(const uint8_t* src, uint8_t* dst, const PatchGeometry& g, int elem_size) {
  BuildPatchRows(src, dst, g, elem_size, 0, g.out_h);
}

void BuildPatchRows(const uint8_t* src,
                    uint8_t* dst,
                    const PatchGeometry& g,
                    int elem_size,
                    int32_t first_row,
                    int32_t count) {
  const size_t row_bytes = static_cast<size_t>(g.row_len) * elem_size;
  for (int32_t oy = first_row; oy < first_row + count; ++oy)
    BuildPatchPixels(src, dst + static_cast<size_t>(oy - first_row) * g.out_w * row_bytes, g,
                     elem_size, oy, 0, g.out_w);
}

void BuildPatchPixels(const uint8_t* src,
                      uint8_t* dst,
                      const PatchGeometry& g,
                      int elem_size,
                      int32_t oy,
                      int32_t first_col,
                      int32_t end_col) {
  const size_t pixel_bytes = static_cast<size_t>(g.channels) * elem_size;
  const size_t row_bytes = static_cast<size_t>(g.row_len) * elem_size;
  const size_t window_row = pixel_bytes * g.kernel_w;
  const size_t used = window_row * g.kernel_h;
  // Every byte of the patch matrix is written once: copied input or zero (padding, and the
  // tail up to the padded row length).
  for (int32_t ox = first_col; ox < end_col; ++ox) {
    uint8_t* row = dst + static_cast<size_t>(ox - first_col) * row_bytes;
    uint8_t* out = row;
    const int32_t y0 = oy * g.stride_h - g.pad_top;
    // Negative while the window starts in the left padding: with stride_w 2 and pad_left 1, ox = 0
    // gives -1 and ox = 3 gives 5.
    const int32_t x0 = ox * g.stride_w - g.pad_left;
    // Columns of the window inside the image form one contiguous run per kernel row.
    int32_t c_begin = x0 < 0 ? -x0 : 0;
    int32_t c_end = x0 + g.kernel_w > g.in_w ? g.in_w - x0 : g.kernel_w;
    // A window wholly beside the image would give a negative run: in_w 4, x0 5 and kernel_w 3 give
    // c_begin 0 and c_end -1, raised here to 0.
    if (c_end < c_begin)
      c_end = c_begin;
    const size_t left = c_begin * pixel_bytes;
    const size_t middle = (c_end - c_begin) * pixel_bytes;
    const size_t right = window_row - left - middle;
    for (int32_t r = 0; r < g.kernel_h; ++r, out += window_row) {
      const int32_t y = y0 + r;
      // The middle test must come before left and right are used: for a window wholly left of the
      // image, left can exceed window_row and right wraps around.
      if (y < 0 || y >= g.in_h || middle == 0) {
        std::memset(out, 0, window_row);
        continue;
      }
      if (left)
        std::memset(out, 0, left);
      std::memcpy(out + left,
                  src + (static_cast<size_t>(y) * g.in_w + (x0 + c_begin)) * pixel_bytes, middle);
      if (right)
        std::memset(out + left + middle, 0, right);
    }
    if (row_bytes > used)
      std::memset(row + used, 0, row_bytes - used);
  }
}

}  // namespace nexel
