// Builds the patch matrix of a convolution: one row per output pixel holding the kernel
// window's input values in (kernel row, kernel column, channel) order, zeros for pixels
// outside the image, then zeros up to the padded row length.
#ifndef ORRERY_NEXEL_KERNELS_PATCHES_H_
#define ORRERY_NEXEL_KERNELS_PATCHES_H_

#include <cstdint>

namespace nexel {

struct PatchGeometry {
  int32_t in_h, in_w, channels;
  int32_t kernel_h, kernel_w;
  int32_t stride_h, stride_w;
  int32_t pad_top, pad_left;
  int32_t out_h, out_w;
  int32_t row_len;  // padded row length, at least kernel_h x kernel_w x channels
};

// elem_size is 1, 2 or 4; src is one image, dst out_h x out_w rows of row_len elements.
void BuildPatches(const uint8_t* src, uint8_t* dst, const PatchGeometry& g, int elem_size);

// The rows of output rows first_row .. first_row + count - 1 only, written from dst on
// (count x out_w rows of row_len elements), so that a convolution can use them while they
// are still in the cache.
void BuildPatchRows(const uint8_t* src,
                    uint8_t* dst,
                    const PatchGeometry& g,
                    int elem_size,
                    int32_t first_row,
                    int32_t count);

// The rows of the pixels first_col .. end_col - 1 of output row `row` only, written from dst
// on (end_col - first_col rows of row_len elements).
void BuildPatchPixels(const uint8_t* src,
                      uint8_t* dst,
                      const PatchGeometry& g,
                      int elem_size,
                      int32_t row,
                      int32_t first_col,
                      int32_t end_col);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_PATCHES_H_
