// The 3x3 depthwise kernel for processors with AVX, eight channels per vector; this file
// alone is built with -mavx and is entered only after a run-time check. It includes no
// standard library templates, so that no AVX copy of a shared inline function can be
// linked into code that runs without AVX.
#include <immintrin.h>

#include "orrery/nexel/kernels/depthwise_3x3.h"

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

}  // namespace

void Depthwise3x3Avx(const float* in,
                     const float* weights,
                     const float* bias,
                     float* out,
                     const DepthwiseGeometry& g,
                     float add,
                     float scale) {
  const int32_t wide = g.channels / 8 * 8;
  dw3x3::Groups<Lanes8>(in, weights, bias, out, g, 0, wide, add, scale);
  const int32_t quads = g.channels / 4 * 4;
  dw3x3::Groups<dw3x3::Lanes4>(in, weights, bias, out, g, wide, quads, add, scale);
  dw3x3::Groups<dw3x3::Lanes1>(in, weights, bias, out, g, quads, g.channels, add, scale);
}

}  // namespace nexel
