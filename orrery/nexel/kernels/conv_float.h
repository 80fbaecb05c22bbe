// The float product every weighted layer ends in: pixels rows of depth source values times
// an m x depth weight matrix, plus bias, then relu; through the fastest kernel for the
// processor and the shape: the packed AVX2 kernel when the layer packed its weights, the
// direct SSE kernel when depth and m are multiples of 4, else the matrix product.
#ifndef ORRERY_NEXEL_KERNELS_CONV_FLOAT_H_
#define ORRERY_NEXEL_KERNELS_CONV_FLOAT_H_

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/kernels/patches.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {

// The weights packed for the AVX2 kernel, or empty when the processor lacks it (or the
// kernels are limited to the baseline) or memory runs out. Layers pack once, at load.
AlignedBuffer PackConvWeights(const float* w, int m, int depth);

// True when ConvolveFloat goes through the matrix product (whose scratch the layer then
// requests) for these sizes.
bool ConvolveUsesGemm(const AlignedBuffer& packed, int m, int depth);

// top[p][c] = bias[c] + sum_k source[p][k] x w[c][k], then relu, for p < pixels, c < m;
// packed is PackConvWeights(w, m, depth).
void ConvolveFloat(const float* source,
                   const float* w,
                   const AlignedBuffer& packed,
                   const float* bias,
                   float* top,
                   int pixels,
                   int m,
                   int depth,
                   bool relu,
                   Gemm* gemm);

// A float convolution of num images (each g.in_h x g.in_w x g.channels, one after the
// other) through their patch matrices: the patches of a few output rows at a time go to
// patches (the whole image's when the product is the matrix product, which takes them at
// once) and are multiplied by w while they are still in the cache. patches holds
// g.out_h x g.out_w x g.row_len floats; top receives num x g.out_h x g.out_w x m.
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
                          Gemm* gemm);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_CONV_FLOAT_H_
