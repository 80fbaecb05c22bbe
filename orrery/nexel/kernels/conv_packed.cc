/*
 * Multiplies source pixels by weights that were repacked into blocks of sixteen channels, using
 * AVX2 and fused multiply-add. Packing puts the weights in exactly the order the kernels consume
 * them, so the kernels walk the packed data linearly while a TapLayout tells them where each
 * source value lies. ConvPackedTapsFloat cuts the pixels into groups of up to six, Rows takes one
 * group through all channel blocks, and the block kernels do the arithmetic. Packing size, packing
 * and Rows must agree on the width of the last block, and the layout's depth must equal the packed
 * depth.
 */
#include "orrery/nexel/kernels/conv_packed.h"

#include <immintrin.h>

#include "orrery/nexel/kernels/cpu_features.h"

namespace nexel {

// Callers must see true here before running the kernels: these are compiled for AVX2 and FMA by
// attribute, whatever the rest of the program targets, and would hit illegal instructions on a
// processor without them.
bool PackedConvAvailable() {
  return UseAvx2Fma();
}

namespace {

// Width of the block that starts at channel first: 16, or 8 when at most 8 channels remain.
inline int BlockWidth(int m, int first) {
  // For m = 24 the blocks are 16 and 8 wide; for m = 25 nine channels remain after the first, so
  // the second is 16 wide with seven padded.
  return m - first <= 8 ? 8 : 16;
}

}  // namespace

// Counts floats, not bytes, padding included: m = 20 and depth = 3 give (16 + 8) x 3 = 72. The
// buffer handed to PackWeights16 must hold this many.
long PackedWeightsSize(int m, int depth) {
  long width = 0;
  for (int first = 0; first < m; first += 16)
    width += BlockWidth(m, first);
  return width * depth;
}

// Turns the weights of each block around so that depth is the outer index: all channels' weights
// for one source value lie side by side, ready to be multiplied by that value broadcast to every
// lane. Channels past m get zeros, so the kernels can load whole vectors; with m = 20, each depth
// step of the second block is four weights and four zeros.
void PackWeights16(const float* w, int m, int depth, float* packed) {
  for (int first = 0; first < m; first += 16) {
    const int width = BlockWidth(m, first);
    for (int k = 0; k < depth; ++k)
      for (int j = 0; j < width; ++j)
        *packed++ = first + j < m ? w[static_cast<long>(first + j) * depth + k] : 0.0f;
  }
}

namespace {

// Read by the zero taps of a layout.
alignas(32) const float kZeroTaps[TapLayout::kMaxZeroTaps] = {};

// Weights per channel that one pass over the layout consumes: 3 segments of 9 values with 5 zero
// taps make 32. It must match the depth given to PackWeights16, or the kernels drift out of step
// with the packed data.
inline long Depth(const TapLayout& t) {
  return static_cast<long>(t.segments) * t.length + t.zeros;
}

// Pass s of a layout's taps: the runs one by one, the zero taps last (s == segments).
struct TapRun {
  // Pixel r of a group reads its values from first + r * pixel_step.
  const float* first;  // pixel 0's first value
  long pixel_step;
  int length;
};

inline TapRun RunOf(const float* src, const TapLayout& t, int s) {
  // A step of 0 lets all pixels of the group share the one zero array, which is why zeros may not
  // exceed kMaxZeroTaps. With no zero taps the length is 0 and the pass does nothing.
  if (s == t.segments)
    return {kZeroTaps, 0, t.zeros};
  return {src + s * t.segment_step, t.pixel_step, t.length};
}

// R pixels by V x 8 channels, of which the first `valid` are stored; bias holds V x 8 values.
template <int R, int V>
__attribute__((target("avx2,fma"))) inline void Block(const float* src,
                                                      const TapLayout& t,
                                                      const float* packed,
                                                      const float* bias,
                                                      float* top,
                                                      int m,
                                                      bool relu,
                                                      int valid) {
  // Starting from the bias rather than adding it at the end fixes the order of the additions; the
  // other kernels here do the same, so a pixel's result does not depend on the group it falls in.
  __m256 acc[R][V];
  for (int v = 0; v < V; ++v) {
    const __m256 b = _mm256_loadu_ps(bias + 8 * v);
    for (int r = 0; r < R; ++r)
      acc[r][v] = b;
  }
  // The bound is inclusive because the pass with s == segments handles the zero taps.
  for (int s = 0; s <= t.segments; ++s) {
    const TapRun run = RunOf(src, t, s);
    // The weight pointer is not reset between runs: the packed data knows nothing of segments and
    // simply continues.
    for (int k = 0; k < run.length; ++k, packed += 8 * V) {
      __m256 w[V];
      for (int v = 0; v < V; ++v)
        w[v] = _mm256_loadu_ps(packed + 8 * v);
      for (int r = 0; r < R; ++r) {
        const __m256 a = _mm256_broadcast_ss(run.first + r * run.pixel_step + k);
        for (int v = 0; v < V; ++v)
          acc[r][v] = _mm256_fmadd_ps(a, w[v], acc[r][v]);
      }
    }
  }
  const __m256 zero = _mm256_setzero_ps();
  // Lanes at or past `valid` are left out of the stores.
  __m256i mask[V];
  // With valid = 12, the first vector compares 12 with lanes 0 to 7 and keeps them all; the second
  // compares 4 and keeps lanes 0 to 3.
  for (int v = 0; v < V; ++v)
    mask[v] = _mm256_cmpgt_epi32(_mm256_set1_epi32(valid - 8 * v),
                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  for (int r = 0; r < R; ++r) {
    float* out = top + static_cast<long>(r) * m;
    for (int v = 0; v < V; ++v) {
      const __m256 value = relu ? _mm256_max_ps(acc[r][v], zero) : acc[r][v];
      // Output rows are only m floats apart, so a full store of a partial block would spill into
      // the next pixel's first channels, or past the end of top for the last pixel.
      if (valid == 8 * V)
        _mm256_storeu_ps(out + 8 * v, value);
      else
        _mm256_maskstore_ps(out + 8 * v, mask[v], value);
    }
  }
}

// The main block, six pixels by sixteen channels, with its twelve accumulators spelt out so
// that they stay in registers.
__attribute__((target("avx2,fma"))) inline void Block6(const float* src,
                                                       const TapLayout& t,
                                                       const float* packed,
                                                       const float* bias,
                                                       float* top,
                                                       int m,
                                                       bool relu) {
  // Twelve accumulators, two weight vectors and one broadcast value occupy 15 of the 16 AVX
  // registers; another live vector or two would force spills. The first digit is the pixel, the
  // second the half of the block.
  __m256 c00 = _mm256_loadu_ps(bias), c01 = _mm256_loadu_ps(bias + 8);
  __m256 c10 = c00, c11 = c01, c20 = c00, c21 = c01, c30 = c00, c31 = c01;
  __m256 c40 = c00, c41 = c01, c50 = c00, c51 = c01;
  for (int s = 0; s <= t.segments; ++s) {
    const TapRun run = RunOf(src, t, s);
    const float* s0 = run.first;
    // In the zero-tap pass the step is 0 and all six pointers coincide.
    const float* s1 = s0 + run.pixel_step;
    const float* s2 = s1 + run.pixel_step;
    const float* s3 = s2 + run.pixel_step;
    const float* s4 = s3 + run.pixel_step;
    const float* s5 = s4 + run.pixel_step;
    for (int k = 0; k < run.length; ++k, packed += 16) {
      const __m256 w0 = _mm256_loadu_ps(packed);
      const __m256 w1 = _mm256_loadu_ps(packed + 8);
      __m256 a = _mm256_broadcast_ss(s0 + k);
      c00 = _mm256_fmadd_ps(a, w0, c00);
      c01 = _mm256_fmadd_ps(a, w1, c01);
      a = _mm256_broadcast_ss(s1 + k);
      c10 = _mm256_fmadd_ps(a, w0, c10);
      c11 = _mm256_fmadd_ps(a, w1, c11);
      a = _mm256_broadcast_ss(s2 + k);
      c20 = _mm256_fmadd_ps(a, w0, c20);
      c21 = _mm256_fmadd_ps(a, w1, c21);
      a = _mm256_broadcast_ss(s3 + k);
      c30 = _mm256_fmadd_ps(a, w0, c30);
      c31 = _mm256_fmadd_ps(a, w1, c31);
      a = _mm256_broadcast_ss(s4 + k);
      c40 = _mm256_fmadd_ps(a, w0, c40);
      c41 = _mm256_fmadd_ps(a, w1, c41);
      a = _mm256_broadcast_ss(s5 + k);
      c50 = _mm256_fmadd_ps(a, w0, c50);
      c51 = _mm256_fmadd_ps(a, w1, c51);
    }
  }
  if (relu) {
    const __m256 z = _mm256_setzero_ps();
    c00 = _mm256_max_ps(c00, z), c01 = _mm256_max_ps(c01, z);
    c10 = _mm256_max_ps(c10, z), c11 = _mm256_max_ps(c11, z);
    c20 = _mm256_max_ps(c20, z), c21 = _mm256_max_ps(c21, z);
    c30 = _mm256_max_ps(c30, z), c31 = _mm256_max_ps(c31, z);
    c40 = _mm256_max_ps(c40, z), c41 = _mm256_max_ps(c41, z);
    c50 = _mm256_max_ps(c50, z), c51 = _mm256_max_ps(c51, z);
  }
  // These stores write all sixteen channels unmasked, so this kernel is only for blocks that lie
  // wholly below m.
  _mm256_storeu_ps(top, c00);
  _mm256_storeu_ps(top + 8, c01);
  top += m;
  _mm256_storeu_ps(top, c10);
  _mm256_storeu_ps(top + 8, c11);
  top += m;
  _mm256_storeu_ps(top, c20);
  _mm256_storeu_ps(top + 8, c21);
  top += m;
  _mm256_storeu_ps(top, c30);
  _mm256_storeu_ps(top + 8, c31);
  top += m;
  _mm256_storeu_ps(top, c40);
  _mm256_storeu_ps(top + 8, c41);
  top += m;
  _mm256_storeu_ps(top, c50);
  _mm256_storeu_ps(top + 8, c51);
}

// One pixel by four whole blocks of sixteen channels (the blocks' packed weights `stride`
// floats apart): eight independent accumulators, so that the products of a single row are
// not held up by the latency of one chain. Each channel sums its terms in the same order as
// Block, so the results are the same.
__attribute__((target("avx2,fma"))) inline void OnePixelFourBlocks(const float* src,
                                                                   const TapLayout& t,
                                                                   const float* packed,
                                                                   long stride,
                                                                   const float* bias,
                                                                   float* top,
                                                                   bool relu) {
  const float* p0 = packed;
  const float* p1 = p0 + stride;
  const float* p2 = p1 + stride;
  const float* p3 = p2 + stride;
  __m256 c00 = _mm256_loadu_ps(bias), c01 = _mm256_loadu_ps(bias + 8);
  __m256 c10 = _mm256_loadu_ps(bias + 16), c11 = _mm256_loadu_ps(bias + 24);
  __m256 c20 = _mm256_loadu_ps(bias + 32), c21 = _mm256_loadu_ps(bias + 40);
  __m256 c30 = _mm256_loadu_ps(bias + 48), c31 = _mm256_loadu_ps(bias + 56);
  // One offset serves all four blocks, since they share the same layout; it runs on across the
  // segments and ends at Depth(t) * 16, the distance between blocks.
  long o = 0;
  for (int s = 0; s <= t.segments; ++s) {
    const TapRun run = RunOf(src, t, s);
    for (long k = 0; k < run.length; ++k, o += 16) {
      const __m256 a = _mm256_broadcast_ss(run.first + k);
      c00 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p0 + o), c00);
      c01 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p0 + o + 8), c01);
      c10 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p1 + o), c10);
      c11 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p1 + o + 8), c11);
      c20 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p2 + o), c20);
      c21 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p2 + o + 8), c21);
      c30 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p3 + o), c30);
      c31 = _mm256_fmadd_ps(a, _mm256_loadu_ps(p3 + o + 8), c31);
    }
  }
  if (relu) {
    const __m256 z = _mm256_setzero_ps();
    c00 = _mm256_max_ps(c00, z), c01 = _mm256_max_ps(c01, z);
    c10 = _mm256_max_ps(c10, z), c11 = _mm256_max_ps(c11, z);
    c20 = _mm256_max_ps(c20, z), c21 = _mm256_max_ps(c21, z);
    c30 = _mm256_max_ps(c30, z), c31 = _mm256_max_ps(c31, z);
  }
  _mm256_storeu_ps(top, c00);
  _mm256_storeu_ps(top + 8, c01);
  _mm256_storeu_ps(top + 16, c10);
  _mm256_storeu_ps(top + 24, c11);
  _mm256_storeu_ps(top + 32, c20);
  _mm256_storeu_ps(top + 40, c21);
  _mm256_storeu_ps(top + 48, c30);
  _mm256_storeu_ps(top + 56, c31);
}

// Computes all m channels for R neighbouring pixels, moving the packed pointer on past each
// finished block. With m = 100 and R = 1, one step covers channels 0 to 63, two steps of sixteen
// reach 96, and the last four go through a masked block eight wide.
template <int R>
__attribute__((target("avx2,fma"))) void Rows(const float* source,
                                              const TapLayout& t,
                                              const float* packed,
                                              const float* bias,
                                              float* top,
                                              int m,
                                              bool relu) {
  // Holds for whole blocks only; a block eight wide can only be the last, so nothing has to step
  // over it.
  const long block_floats = Depth(t) * 16;
  const int full = m / 16 * 16;
  int first = 0;
  if (R == 1) {
    for (; first + 64 <= full; first += 64) {
      OnePixelFourBlocks(source, t, packed, block_floats, bias + first, top + first, relu);
      packed += 4 * block_floats;
    }
  }
  for (; first < full; first += 16) {
    // R is a compile-time constant, so the test costs nothing at run time. Block6 writes six
    // output rows and fits no other R.
    if (R == 6)
      Block6(source, t, packed, bias + first, top + first, m, relu);
    else
      Block<R, 2>(source, t, packed, bias + first, top + first, m, relu, 16);
    packed += block_floats;
  }
  // Without this return, a multiple of sixteen would go on to read a block of weights that was
  // never packed.
  if (full == m)
    return;
  // The last, partial block, with its bias padded like its weights.
  const int valid = m - full;
  // The kernels load the bias in whole vectors, but the caller's array ends at m, so the remaining
  // values are copied into a zero-filled buffer.
  alignas(32) float tail_bias[16] = {};
  for (int j = 0; j < valid; ++j)
    tail_bias[j] = bias[full + j];
  // The same threshold as in BlockWidth: a tail of up to 8 channels was packed eight wide, and
  // reading it sixteen wide would mix weights of different depth steps.
  if (valid <= 8)
    Block<R, 1>(source, t, packed, tail_bias, top + full, m, relu, valid);
  else
    Block<R, 2>(source, t, packed, tail_bias, top + full, m, relu, valid);
}

}  // namespace

// Splits the pixels into sixes and one smaller group: 20 pixels make three calls of Rows<6> and
// one of Rows<2>. Each group starts again at the beginning of the packed weights and bias; only
// the source and top pointers move.
__attribute__((target("avx2,fma"))) void ConvPackedTapsFloat(const float* source,
                                                             const TapLayout& taps,
                                                             const float* packed,
                                                             const float* bias,
                                                             float* top,
                                                             int pixels,
                                                             int m,
                                                             bool relu) {
  int p = 0;
  for (; p + 6 <= pixels; p += 6)
    Rows<6>(source + p * taps.pixel_step, taps, packed, bias, top + static_cast<long>(p) * m, m,
            relu);
  const float* s = source + p * taps.pixel_step;
  float* t = top + static_cast<long>(p) * m;
  // Turns the remaining count, 0 to 5, into a template argument; 0 needs no work and takes the
  // default.
  switch (pixels - p) {
    case 5:
      Rows<5>(s, taps, packed, bias, t, m, relu);
      break;
    case 4:
      Rows<4>(s, taps, packed, bias, t, m, relu);
      break;
    case 3:
      Rows<3>(s, taps, packed, bias, t, m, relu);
      break;
    case 2:
      Rows<2>(s, taps, packed, bias, t, m, relu);
      break;
    case 1:
      Rows<1>(s, taps, packed, bias, t, m, relu);
      break;
    default:
      break;
  }
}

void ConvPackedFloat(const float* source,
                     const float* packed,
                     const float* bias,
                     float* top,
                     int pixels,
                     int m,
                     int depth,
                     bool relu) {
  // Describes a plain matrix as a layout: one run of depth values per pixel, pixels depth apart,
  // no zero taps. The segment step can be 0 because only segment 0 is ever read.
  const TapLayout rows{1, depth, 0, depth, 0};
  ConvPackedTapsFloat(source, rows, packed, bias, top, pixels, m, relu);
}

}  // namespace nexel
