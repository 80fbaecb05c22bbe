#include "orrery/nexel/kernels/patches.h"

#include <cstring>

namespace nexel {

void BuildPatches(const uint8_t* src, uint8_t* dst, const PatchGeometry& g, int elem_size) {
  const size_t pixel_bytes = static_cast<size_t>(g.channels) * elem_size;
  const size_t row_bytes = static_cast<size_t>(g.row_len) * elem_size;
  std::memset(dst, 0, row_bytes * g.out_h * g.out_w);
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      uint8_t* out = dst + (static_cast<size_t>(oy) * g.out_w + ox) * row_bytes;
      const int32_t y0 = oy * g.stride_h - g.pad_top;
      const int32_t x0 = ox * g.stride_w - g.pad_left;
      // Columns of the window inside the image form one contiguous run per kernel row.
      const int32_t c_begin = x0 < 0 ? -x0 : 0;
      const int32_t c_end = x0 + g.kernel_w > g.in_w ? g.in_w - x0 : g.kernel_w;
      for (int32_t r = 0; r < g.kernel_h; ++r, out += pixel_bytes * g.kernel_w) {
        const int32_t y = y0 + r;
        if (y < 0 || y >= g.in_h || c_begin >= c_end)
          continue;  // stays zero
        const uint8_t* in = src + (static_cast<size_t>(y) * g.in_w + (x0 + c_begin)) * pixel_bytes;
        std::memcpy(out + c_begin * pixel_bytes, in, (c_end - c_begin) * pixel_bytes);
      }
    }
  }
}

}  // namespace nexel
