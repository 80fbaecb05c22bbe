// The square depthwise kernels for processors with AVX, eight channels per vector; this file
// alone is built with -mavx and is entered only after a run-time check. It includes no
// standard library templates, so that no AVX copy of a shared inline function can be
// linked into code that runs without AVX.
#include <immintrin.h>

#include "orrery/nexel/kernels/depthwise_square.h"

namespace nexel {
namespace {

struct Lanes8 {
  using V = __m256;
  static constexpr int kLanes = 8;
  static constexpr int kBlock = 3;  // pixels per block (sixteen registers)
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Zero() { return _mm256_setzero_ps(); }
  static V Set1(float v) { return _mm256_set1_ps(v); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Max(V a, V b) { return _mm256_max_ps(a, b); }
};

// The last N (1 to 7) channels of a row in one eight-lane vector: loads and stores touch
// only the first N lanes, so nothing past the last channel of the last pixel is read or
// written, and the unused lanes compute on zeros.
template <int N>
struct Lanes8Masked : Lanes8 {
  static constexpr int kLanes = N;
  static __m256i Mask() {
    return _mm256_setr_epi32(N > 0 ? -1 : 0, N > 1 ? -1 : 0, N > 2 ? -1 : 0, N > 3 ? -1 : 0,
                             N > 4 ? -1 : 0, N > 5 ? -1 : 0, N > 6 ? -1 : 0, 0);
  }
  static V Load(const float* p) { return _mm256_maskload_ps(p, Mask()); }
  static void Store(float* p, V v) { _mm256_maskstore_ps(p, Mask(), v); }
};

template <int N>
void Tail(const float* in,
          const float* weights,
          const float* bias,
          float* out,
          const DepthwiseGeometry& g,
          int32_t first,
          float add,
          float scale) {
  dwsq::SquareGroups<Lanes8Masked<N>>(in, weights, bias, out, g, first, first + N, add, scale);
}

}  // namespace

void DepthwiseSquareAvx(const float* in,
                        const float* weights,
                        const float* bias,
                        float* out,
                        const DepthwiseGeometry& g,
                        float add,
                        float scale) {
  const int32_t wide = g.channels / 8 * 8;
  dwsq::SquareGroups<Lanes8>(in, weights, bias, out, g, 0, wide, add, scale);
  // The channels past the last group of eight in one pass: four in a whole four-lane
  // vector, any other count in a masked eight-lane one.
  switch (g.channels - wide) {
    case 1:
      return Tail<1>(in, weights, bias, out, g, wide, add, scale);
    case 2:
      return Tail<2>(in, weights, bias, out, g, wide, add, scale);
    case 3:
      return Tail<3>(in, weights, bias, out, g, wide, add, scale);
    case 4:
      return dwsq::SquareGroups<dwsq::Lanes4>(in, weights, bias, out, g, wide, g.channels, add,
                                              scale);
    case 5:
      return Tail<5>(in, weights, bias, out, g, wide, add, scale);
    case 6:
      return Tail<6>(in, weights, bias, out, g, wide, add, scale);
    case 7:
      return Tail<7>(in, weights, bias, out, g, wide, add, scale);
    default:
      return;
  }
}

}  // namespace nexel
