#include "orrery/nexel/kernels/conv_float.h"

#include <algorithm>

#include "orrery/nexel/kernels/conv_direct.h"
#include "orrery/nexel/kernels/conv_packed.h"

namespace nexel {

AlignedBuffer PackConvWeights(const float* w, int m, int depth) {
  AlignedBuffer packed;
  if (!PackedConvAvailable())
    return packed;
  packed.reset(static_cast<uint8_t*>(AlignedMalloc(sizeof(float) * PackedWeightsSize(m, depth))));
  if (packed)
    PackWeights16(w, m, depth, reinterpret_cast<float*>(packed.get()));
  return packed;
}

bool ConvolveUsesGemm(const AlignedBuffer& packed, int m, int depth) {
  return !packed && !(depth % 4 == 0 && m % 4 == 0);
}

void ConvolveFloat(const float* source,
                   const float* w,
                   const AlignedBuffer& packed,
                   const float* bias,
                   float* top,
                   int pixels,
                   int m,
                   int depth,
                   bool relu,
                   Gemm* gemm) {
  if (packed)
    ConvPackedFloat(source, reinterpret_cast<const float*>(packed.get()), bias, top, pixels, m,
                    depth, relu);
  else if (!ConvolveUsesGemm(packed, m, depth))
    ConvDirectFloat(source, w, bias, top, pixels, m, depth, relu);
  else
    gemm->ProductFloat(w, bias, source, top, pixels, m, depth, true, relu);
}

namespace {

// Images with this many channels or fewer (the networks' input layers) are convolved by
// reading each window in place, skipping the patch matrix where the window lies inside the
// image: with so few channels, building patches costs more than the product itself.
constexpr int32_t kWindowMaxChannels = 4;

bool UsesWindows(const AlignedBuffer& packed, const PatchGeometry& g) {
  const int64_t zeros = g.row_len - int64_t{g.kernel_h} * g.kernel_w * g.channels;
  return packed && g.channels <= kWindowMaxChannels && zeros >= 0 &&
         zeros <= TapLayout::kMaxZeroTaps;
}

// One image: rows whose windows leave the image at the top or bottom, and the pixels at the
// left and right edges, go through patches; the rest through windows read from the image.
void ConvolveWindowsFloat(const float* image,
                          const PatchGeometry& g,
                          float* patches,
                          const float* packed,
                          const float* bias,
                          float* top,
                          int m,
                          bool relu) {
  const int32_t used = g.kernel_h * g.kernel_w * g.channels;
  const TapLayout windows{g.kernel_h, g.kernel_w * g.channels, int64_t{g.in_w} * g.channels,
                          int64_t{g.stride_w} * g.channels, g.row_len - used};
  // Output columns whose windows lie inside the image's columns.
  const int32_t x_lo = std::min(g.out_w, (g.pad_left + g.stride_w - 1) / g.stride_w);
  const int64_t last = int64_t{g.in_w} - g.kernel_w + g.pad_left;
  const int32_t x_hi =
      last < 0
          ? x_lo
          : std::max(x_lo, std::min<int32_t>(g.out_w, static_cast<int32_t>(last / g.stride_w + 1)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(image);
  auto through_patches = [&](int32_t oy, int32_t from, int32_t to) {
    if (from >= to)
      return;
    BuildPatchPixels(bytes, reinterpret_cast<uint8_t*>(patches), g, 4, oy, from, to);
    ConvPackedFloat(patches, packed, bias, top + (static_cast<size_t>(oy) * g.out_w + from) * m,
                    to - from, m, g.row_len, relu);
  };
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    const int32_t y0 = oy * g.stride_h - g.pad_top;
    if (y0 < 0 || y0 + g.kernel_h > g.in_h) {
      through_patches(oy, 0, g.out_w);
      continue;
    }
    through_patches(oy, 0, x_lo);
    if (x_hi > x_lo) {
      const int64_t x0 = int64_t{x_lo} * g.stride_w - g.pad_left;
      ConvPackedTapsFloat(image + (int64_t{y0} * g.in_w + x0) * g.channels, windows, packed, bias,
                          top + (static_cast<size_t>(oy) * g.out_w + x_lo) * m, x_hi - x_lo, m,
                          relu);
    }
    through_patches(oy, x_hi, g.out_w);
  }
}

}  // namespace

void ConvolvePatchesFloat(const float* bottom,
                          int num,
                          const PatchGeometry& g,
                          float* patches,
                          const float* w,
                          const AlignedBuffer& packed,
                          const float* bias,
                          float* top,
                          int m,
                          bool relu,
                          Gemm* gemm) {
  // Patch bytes built at a time for the kernels that take the patch matrix in pieces: about
  // what the first-level cache holds.
  constexpr int64_t kPatchBlockBytes = 32 * 1024;
  const int64_t row_bytes = int64_t{g.out_w} * g.row_len * 4;
  const int32_t block =
      ConvolveUsesGemm(packed, m, g.row_len)
          ? g.out_h
          : static_cast<int32_t>(row_bytes >= kPatchBlockBytes ? 1 : kPatchBlockBytes / row_bytes);
  const size_t image = static_cast<size_t>(g.in_h) * g.in_w * g.channels;
  const size_t out_pixels = static_cast<size_t>(g.out_h) * g.out_w;
  if (UsesWindows(packed, g)) {
    for (int n = 0; n < num; ++n)
      ConvolveWindowsFloat(bottom + n * image, g, patches,
                           reinterpret_cast<const float*>(packed.get()), bias,
                           top + n * out_pixels * m, m, relu);
    return;
  }
  for (int n = 0; n < num; ++n) {
    const auto* image_data = reinterpret_cast<const uint8_t*>(bottom + n * image);
    float* image_top = top + n * out_pixels * m;
    for (int32_t oy = 0; oy < g.out_h; oy += block) {
      const int32_t rows = block < g.out_h - oy ? block : g.out_h - oy;
      BuildPatchRows(image_data, reinterpret_cast<uint8_t*>(patches), g, 4, oy, rows);
      ConvolveFloat(patches, w, packed, bias, image_top + static_cast<size_t>(oy) * g.out_w * m,
                    rows * g.out_w, m, g.row_len, relu, gemm);
    }
  }
}

}  // namespace nexel
