/*
 * Computes each output as a dot product of a source row and a weight row, four floats at a time,
 * then adds the bias and applies relu. Pixels are taken in pairs against four weight rows, so each
 * loaded weight vector serves two pixels; an odd last pixel repeats the scheme alone. There are no
 * remainder loops over depth or channels, so sizes that are not multiples of 4 would read and
 * write past the rows.
 */
#include "orrery/nexel/kernels/conv_direct.h"

#include <xmmintrin.h>

namespace nexel {
namespace {

// Sums of four accumulators, lane by lane reduced: {sum(a), sum(b), sum(c), sum(d)}.
inline __m128 Reduce4(__m128 a, __m128 b, __m128 c, __m128 d) {
  // After the transpose, a holds lane 0 of all four accumulators, b lane 1, and so on, so plain
  // vertical additions give one total per accumulator.
  _MM_TRANSPOSE4_PS(a, b, c, d);
  return _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
}

inline __m128 Finish(__m128 sums, const float* bias, bool relu) {
  sums = _mm_add_ps(sums, _mm_loadu_ps(bias));
  // With the zero as second operand, a NaN sum comes out of the maximum as 0.
  return relu ? _mm_max_ps(sums, _mm_setzero_ps()) : sums;
}

}  // namespace

void ConvDirectFloat(const float* source,
                     const float* weights,
                     const float* bias,
                     float* top,
                     int pixels,
                     int m,
                     int depth,
                     bool relu) {
  // Rounds down to a pair count: 5 pixels give 4 here, and pixel 4 is left to the tail below.
  const int even = pixels & ~1;
  for (int p = 0; p < even; p += 2) {
    const float* s0 = source + static_cast<long>(p) * depth;
    const float* s1 = s0 + depth;
    float* t0 = top + static_cast<long>(p) * m;
    float* t1 = t0 + m;
    for (int j = 0; j < m; j += 4) {
      const float* w0 = weights + static_cast<long>(j) * depth;
      const float* w1 = w0 + depth;
      const float* w2 = w1 + depth;
      const float* w3 = w2 + depth;
      // The first digit is the pixel of the pair, the second the weight row; each accumulator
      // keeps four partial sums until Reduce4 joins them.
      __m128 a00 = _mm_setzero_ps(), a01 = a00, a02 = a00, a03 = a00;
      __m128 a10 = a00, a11 = a00, a12 = a00, a13 = a00;
      for (int k = 0; k < depth; k += 4) {
        const __m128 x0 = _mm_loadu_ps(s0 + k);
        const __m128 x1 = _mm_loadu_ps(s1 + k);
        const __m128 v0 = _mm_loadu_ps(w0 + k);
        const __m128 v1 = _mm_loadu_ps(w1 + k);
        const __m128 v2 = _mm_loadu_ps(w2 + k);
        const __m128 v3 = _mm_loadu_ps(w3 + k);
        a00 = _mm_add_ps(a00, _mm_mul_ps(x0, v0));
        a01 = _mm_add_ps(a01, _mm_mul_ps(x0, v1));
        a02 = _mm_add_ps(a02, _mm_mul_ps(x0, v2));
        a03 = _mm_add_ps(a03, _mm_mul_ps(x0, v3));
        a10 = _mm_add_ps(a10, _mm_mul_ps(x1, v0));
        a11 = _mm_add_ps(a11, _mm_mul_ps(x1, v1));
        a12 = _mm_add_ps(a12, _mm_mul_ps(x1, v2));
        a13 = _mm_add_ps(a13, _mm_mul_ps(x1, v3));
      }
      _mm_storeu_ps(t0 + j, Finish(Reduce4(a00, a01, a02, a03), bias + j, relu));
      _mm_storeu_ps(t1 + j, Finish(Reduce4(a10, a11, a12, a13), bias + j, relu));
    }
  }
  if (even < pixels) {
    const float* s0 = source + static_cast<long>(even) * depth;
    float* t0 = top + static_cast<long>(even) * m;
    for (int j = 0; j < m; j += 4) {
      const float* w0 = weights + static_cast<long>(j) * depth;
      const float* w1 = w0 + depth;
      const float* w2 = w1 + depth;
      const float* w3 = w2 + depth;
      __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (int k = 0; k < depth; k += 4) {
        const __m128 x0 = _mm_loadu_ps(s0 + k);
        a0 = _mm_add_ps(a0, _mm_mul_ps(x0, _mm_loadu_ps(w0 + k)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(x0, _mm_loadu_ps(w1 + k)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(x0, _mm_loadu_ps(w2 + k)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(x0, _mm_loadu_ps(w3 + k)));
      }
      _mm_storeu_ps(t0 + j, Finish(Reduce4(a0, a1, a2, a3), bias + j, relu));
    }
  }
}

}  // namespace nexel
