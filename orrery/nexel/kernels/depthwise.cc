#include "orrery/nexel/kernels/depthwise.h"

#include <xmmintrin.h>

#include <cmath>

#include "orrery/nexel/kernels/gemm.h"

namespace nexel {
namespace {

inline float Finish(float v, const DepthwiseGeometry& g, float add, float scale) {
  if (g.rescale)
    v = (v + add) * scale;
  return g.relu && v < 0 ? 0.0f : v;
}

inline __m128 Finish4(__m128 v, const DepthwiseGeometry& g, __m128 add, __m128 scale) {
  if (g.rescale)
    v = _mm_mul_ps(_mm_add_ps(v, add), scale);
  return g.relu ? _mm_max_ps(v, _mm_setzero_ps()) : v;
}

}  // namespace

void DepthwiseFloat(const float* in,
                    const float* weights,
                    const float* bias,
                    float* out,
                    const DepthwiseGeometry& g) {
  const int32_t c = g.channels;
  const float add = std::ldexp(1.0f, g.shift + 1);
  const float scale = std::ldexp(1.0f, g.shift);
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      float* acc = out + (static_cast<long>(oy) * g.out_w + ox) * c;
      for (int32_t k = 0; k < c; ++k)
        acc[k] = 0.0f;
      const int32_t y0 = oy * g.stride_h - g.pad_top;
      const int32_t x0 = ox * g.stride_w - g.pad_left;
      for (int32_t r = 0; r < g.kernel_h; ++r) {
        const int32_t y = y0 + r * g.dilation_h;
        for (int32_t s = 0; s < g.kernel_w; ++s) {
          const int32_t x = x0 + s * g.dilation_w;
          if (y < 0 || y >= g.in_h || x < 0 || x >= g.in_w)
            continue;
          MacFloat(in + (static_cast<long>(y) * g.in_w + x) * c,
                   weights + static_cast<long>(r * g.kernel_w + s) * c, acc, c);
        }
      }
      for (int32_t k = 0; k < c; ++k)
        acc[k] = Finish(acc[k] + bias[k], g, add, scale);
    }
  }
}

void Depthwise3x3(const float* in,
                  const float* weights,
                  const float* bias,
                  float* out,
                  const DepthwiseGeometry& g) {
  const int32_t c = g.channels;
  const long row = static_cast<long>(g.in_w) * c;
  const __m128 add = _mm_set1_ps(std::ldexp(1.0f, g.shift + 1));
  const __m128 scale = _mm_set1_ps(std::ldexp(1.0f, g.shift));
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    const int32_t y0 = oy * g.stride_h - 1;
    const bool rows_inside = y0 >= 0 && y0 + 2 < g.in_h;
    for (int32_t cg = 0; cg < c; cg += 4) {
      __m128 w[9];
      for (int t = 0; t < 9; ++t)
        w[t] = _mm_loadu_ps(weights + t * c + cg);
      const __m128 b = _mm_loadu_ps(bias + cg);
      for (int32_t ox = 0; ox < g.out_w; ++ox) {
        const int32_t x0 = ox * g.stride_w - 1;
        float* o = out + (static_cast<long>(oy) * g.out_w + ox) * c + cg;
        __m128 acc = _mm_setzero_ps();
        if (rows_inside && x0 >= 0 && x0 + 2 < g.in_w) {
          const float* p = in + y0 * row + static_cast<long>(x0) * c + cg;
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p), w[0]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + c), w[1]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 2 * c), w[2]));
          p += row;
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p), w[3]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + c), w[4]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 2 * c), w[5]));
          p += row;
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p), w[6]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + c), w[7]));
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 2 * c), w[8]));
        } else {
          // Border pixels: taps outside the image are left out.
          for (int r = 0; r < 3; ++r) {
            const int32_t y = y0 + r;
            if (y < 0 || y >= g.in_h)
              continue;
            for (int s = 0; s < 3; ++s) {
              const int32_t x = x0 + s;
              if (x < 0 || x >= g.in_w)
                continue;
              acc = _mm_add_ps(
                  acc, _mm_mul_ps(_mm_loadu_ps(in + y * row + static_cast<long>(x) * c + cg),
                                  w[r * 3 + s]));
            }
          }
        }
        _mm_storeu_ps(o, Finish4(_mm_add_ps(acc, b), g, add, scale));
      }
    }
  }
}

}  // namespace nexel
