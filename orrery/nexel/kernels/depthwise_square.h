// The square K x K depthwise kernels, K = 3 or 5 (any top and left padding up to K - 1; the
// bottom and right padding only shape the output), written once over a vector type and
// the kernel size, for the translation units that build them for SSE and for AVX, with
// single floats as the one-lane type for the channels past the last whole vector. Internal
// to kernels/depthwise*.cc.
//
// Loop order: output row, then a group of channels (one vector), then the output pixels of
// the row. The K x K weight vectors and the bias are loaded once per row (the 3x3 ones stay
// in registers). Pixels
// whose window lies inside the image columns are done in blocks of L::kBlock (as many as
// the registers hold beside the weights): each input vector is loaded once and fed to every
// pixel of the block that uses it, and the block's independent sums overlap in the
// pipeline instead of waiting on one another. Rows above or below the image are skipped per row;
// the first and last pixels of a row, whose windows leave the image, take the per-tap loop. Every
// sum adds its taps in row-major order to zero and the bias last, as the general kernel does, so
// the results are the same bit for bit.
#ifndef ORRERY_NEXEL_KERNELS_DEPTHWISE_SQUARE_H_
#define ORRERY_NEXEL_KERNELS_DEPTHWISE_SQUARE_H_

#include <xmmintrin.h>

#include <cstdint>

#include "orrery/nexel/kernels/depthwise.h"

namespace nexel {

// DepthwiseSquare on processors with AVX (depthwise_avx.cc): eight channels per vector, the
// rest in one masked vector. add and scale are the rescale's 2^(shift+1) and 2^shift.
void DepthwiseSquareAvx(const float* in,
                        const float* weights,
                        const float* bias,
                        float* out,
                        const DepthwiseGeometry& g,
                        float add,
                        float scale);

// DepthwiseSquare with four channels per vector whatever the processor, the last C % 4 one
// at a time (the path taken without AVX; tests compare it with the AVX path).
void DepthwiseSquareSse(const float* in,
                        const float* weights,
                        const float* bias,
                        float* out,
                        const DepthwiseGeometry& g);

namespace dwsq {
namespace {

struct Lanes4 {
  using V = __m128;
  static constexpr int kLanes = 4;
  static constexpr int kBlock = 2;  // pixels per block (sixteen registers)
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Zero() { return _mm_setzero_ps(); }
  static V Set1(float v) { return _mm_set1_ps(v); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Max(V a, V b) { return _mm_max_ps(a, b); }
};

// One channel per "vector": the channels past the last group of four.
struct Lanes1 {
  using V = float;
  static constexpr int kLanes = 1;
  static constexpr int kBlock = 4;
  static V Load(const float* p) { return *p; }
  static void Store(float* p, V v) { *p = v; }
  static V Zero() { return 0.0f; }
  static V Set1(float v) { return v; }
  static V Add(V a, V b) { return a + b; }
  static V Mul(V a, V b) { return a * b; }
  // The scalar test v < 0 of the general kernel: NaN and either zero are kept.
  static V Max(V zero, V v) { return v < zero ? zero : v; }
};

// The rescale of integer weights and the relu, per vector. max(0, v) keeps v when v is
// NaN or a zero of either sign, as the scalar test v < 0 does.
template <class L>
inline typename L::V Finish(typename L::V v,
                            bool rescale,
                            bool relu,
                            typename L::V add,
                            typename L::V scale) {
  if (rescale)
    v = L::Mul(L::Add(v, add), scale);
  return relu ? L::Max(L::Zero(), v) : v;
}

// B output pixels SX input columns apart, all inside the image columns; top_left points at
// channel group cg of input (y0 + r0, x0) of the first pixel. Rows r0 .. r1 - 1 of the
// window are inside the image.
template <class L, int K, int SX, int B>
inline void Block(const float* top_left,
                  long row,
                  long c,
                  int r0,
                  int r1,
                  const typename L::V* w,
                  typename L::V b,
                  float* o,
                  bool rescale,
                  bool relu,
                  typename L::V add,
                  typename L::V scale) {
  using V = typename L::V;
  constexpr int kCols = (B - 1) * SX + K;
  V acc[B];
  for (int j = 0; j < B; ++j)
    acc[j] = L::Zero();
  for (int r = 0; r < K; ++r) {
    if (r < r0 || r >= r1)
      continue;
    const float* p = top_left + (r - r0) * row;
    for (int q = 0; q < kCols; ++q) {
      const V v = L::Load(p + q * c);
      for (int j = 0; j < B; ++j) {
        const int s = q - j * SX;
        if (s >= 0 && s < K)
          acc[j] = L::Add(acc[j], L::Mul(v, w[r * K + s]));
      }
    }
  }
  for (int j = 0; j < B; ++j)
    L::Store(o + j * c, Finish<L>(L::Add(acc[j], b), rescale, relu, add, scale));
}

// One output pixel of any window, taps outside the image left out.
template <class L, int K>
inline void Border(const float* in,
                   long row,
                   long c,
                   const DepthwiseGeometry& g,
                   int32_t y0,
                   int32_t x0,
                   const typename L::V* w,
                   typename L::V b,
                   float* o,
                   typename L::V add,
                   typename L::V scale) {
  typename L::V acc = L::Zero();
  for (int r = 0; r < K; ++r) {
    const int32_t y = y0 + r;
    if (y < 0 || y >= g.in_h)
      continue;
    for (int s = 0; s < K; ++s) {
      const int32_t x = x0 + s;
      if (x < 0 || x >= g.in_w)
        continue;
      acc = L::Add(acc, L::Mul(L::Load(in + y * row + x * c), w[r * K + s]));
    }
  }
  L::Store(o, Finish<L>(L::Add(acc, b), g.rescale, g.relu, add, scale));
}

// The pixels of output row oy for channel group cg (in, weights, bias and out already
// offset by cg). SX is the column stride when it is 1 or 2, else 0 (one pixel at a time).
template <class L, int K, int SX>
inline void Row(const float* in,
                const float* weights,
                const float* bias,
                float* out,
                const DepthwiseGeometry& g,
                int32_t oy,
                int32_t inner_begin,
                int32_t inner_end,
                float add_value,
                float scale_value) {
  using V = typename L::V;
  const long c = g.channels;
  const long row = static_cast<long>(g.in_w) * c;
  const V add = L::Set1(add_value);
  const V scale = L::Set1(scale_value);
  V w[K * K];
  for (int t = 0; t < K * K; ++t)
    w[t] = L::Load(weights + t * c);
  const V b = L::Load(bias);
  const int32_t y0 = oy * g.stride_h - g.pad_top;
  const int r0 = y0 < 0 ? -y0 : 0;
  const int r1 = g.in_h - y0 < K ? g.in_h - y0 : K;
  const int32_t sx = g.stride_w;
  float* o = out + static_cast<long>(oy) * g.out_w * c;
  const int32_t pl = g.pad_left;
  for (int32_t ox = 0; ox < inner_begin; ++ox)
    Border<L, K>(in, row, c, g, y0, ox * sx - pl, w, b, o + ox * c, add, scale);
  int32_t ox = inner_begin;
  const float* first_row = in + static_cast<long>(y0 + r0) * row;
  if constexpr (SX != 0) {
    for (; ox + L::kBlock <= inner_end; ox += L::kBlock)
      Block<L, K, SX, L::kBlock>(first_row + (ox * sx - pl) * c, row, c, r0, r1, w, b, o + ox * c,
                                 g.rescale, g.relu, add, scale);
  }
  for (; ox < inner_end; ++ox)
    Block<L, K, 1, 1>(first_row + (ox * sx - pl) * c, row, c, r0, r1, w, b, o + ox * c, g.rescale,
                      g.relu, add, scale);
  for (ox = inner_end > inner_begin ? inner_end : inner_begin; ox < g.out_w; ++ox)
    Border<L, K>(in, row, c, g, y0, ox * sx - pl, w, b, o + ox * c, add, scale);
}

// Channel groups [cg_begin, cg_end) of L::kLanes channels each, over the whole output.
template <class L, int K>
inline void Groups(const float* in,
                   const float* weights,
                   const float* bias,
                   float* out,
                   const DepthwiseGeometry& g,
                   int32_t cg_begin,
                   int32_t cg_end,
                   float add_value,
                   float scale_value) {
  // Pixels inner_begin .. inner_end - 1 read columns x0 .. x0 + K - 1 with
  // x0 = ox * stride - pad_left >= 0 and x0 + K - 1 < in_w; the others take the border loop.
  int32_t inner_begin = (g.pad_left + g.stride_w - 1) / g.stride_w;
  const int32_t last_x0 = g.in_w - K;
  int32_t inner_end = last_x0 + g.pad_left >= 0 ? (last_x0 + g.pad_left) / g.stride_w + 1 : 0;
  if (inner_end > g.out_w)
    inner_end = g.out_w;
  if (inner_end <= inner_begin)
    inner_begin = inner_end = g.out_w;
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    for (int32_t cg = cg_begin; cg < cg_end; cg += L::kLanes) {
      if (g.stride_w == 1)
        Row<L, K, 1>(in + cg, weights + cg, bias + cg, out + cg, g, oy, inner_begin, inner_end,
                     add_value, scale_value);
      else if (g.stride_w == 2)
        Row<L, K, 2>(in + cg, weights + cg, bias + cg, out + cg, g, oy, inner_begin, inner_end,
                     add_value, scale_value);
      else
        Row<L, K, 0>(in + cg, weights + cg, bias + cg, out + cg, g, oy, inner_begin, inner_end,
                     add_value, scale_value);
    }
  }
}

// Groups for the layer's kernel size, 3 or 5.
template <class L>
inline void SquareGroups(const float* in,
                         const float* weights,
                         const float* bias,
                         float* out,
                         const DepthwiseGeometry& g,
                         int32_t cg_begin,
                         int32_t cg_end,
                         float add_value,
                         float scale_value) {
  if (g.kernel_h == 5)
    Groups<L, 5>(in, weights, bias, out, g, cg_begin, cg_end, add_value, scale_value);
  else
    Groups<L, 3>(in, weights, bias, out, g, cg_begin, cg_end, add_value, scale_value);
}

}  // namespace
}  // namespace dwsq
}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_DEPTHWISE_SQUARE_H_
