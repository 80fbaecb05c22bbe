#include "orrery/nexel/kernels/conv_float.h"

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
