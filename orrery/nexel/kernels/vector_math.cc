#include "orrery/nexel/kernels/vector_math.h"

#include <emmintrin.h>

namespace nexel {
namespace {

// e^x for four lanes (Cephes' single-precision method).
inline __m128 Exp4(__m128 x) {
  const __m128 nan_lanes = _mm_cmpunord_ps(x, x);
  const __m128 limit = _mm_set1_ps(88.3762626647949f);
  const __m128 over = _mm_cmpgt_ps(x, limit);
  const __m128 under = _mm_cmplt_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit));
  x = _mm_min_ps(x, limit);
  x = _mm_max_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit));
  // n = round(x / ln2), by floor(x log2(e) + 0.5).
  __m128 fx = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
  fx = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, fx), _mm_set1_ps(1.0f)));
  // r = x - n ln2, with ln2 split in two for precision.
  x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(0.693359375f)));
  x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(-2.12194440e-4f)));
  const __m128 z = _mm_mul_ps(x, x);
  __m128 y = _mm_set1_ps(1.9875691500e-4f);
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.3981999507e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(8.3334519073e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(4.1665795894e-2f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.6666665459e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(5.0000001201e-1f));
  y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), x), _mm_set1_ps(1.0f));
  // 2^n, built in the exponent field; n is within [-127, 128] after the clamp, so build
  // it in two halves to stay inside the field's range.
  const __m128i n = _mm_cvttps_epi32(fx);
  const __m128i half = _mm_srai_epi32(n, 1);
  const __m128 p1 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(half, _mm_set1_epi32(127)), 23));
  const __m128 p2 = _mm_castsi128_ps(
      _mm_slli_epi32(_mm_add_epi32(_mm_sub_epi32(n, half), _mm_set1_epi32(127)), 23));
  y = _mm_mul_ps(_mm_mul_ps(y, p1), p2);
  // Beyond the reduction's range the result is taken as infinity or 0.
  y = _mm_or_ps(_mm_andnot_ps(over, y), _mm_and_ps(over, _mm_set1_ps(__builtin_huge_valf())));
  y = _mm_andnot_ps(under, y);
  return _mm_or_ps(y, nan_lanes);
}

// Applies f to n floats four at a time; the last partial group goes through a padded copy.
template <typename F>
inline void Map4(const float* x, float* out, int64_t n, F f) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(out + i, f(_mm_loadu_ps(x + i)));
  if (i < n) {
    float tail[4] = {0, 0, 0, 0};
    for (int64_t j = i; j < n; ++j)
      tail[j - i] = x[j];
    _mm_storeu_ps(tail, f(_mm_loadu_ps(tail)));
    for (int64_t j = i; j < n; ++j)
      out[j] = tail[j - i];
  }
}

}  // namespace

void ExpFloat(const float* x, float* out, int64_t n) {
  Map4(x, out, n, Exp4);
}

void SoftmaxChannels(const float* x, float* y, int32_t c) {
  // The maximum, four lanes at a time while whole groups remain. Where a NaN is among the
  // values every output is NaN whatever the maximum, so the order of comparisons does not
  // change the result.
  float m = x[0];
  int32_t first = 1;
  if (c >= 8) {
    __m128 v = _mm_loadu_ps(x);
    for (first = 4; first + 4 <= c; first += 4)
      v = _mm_max_ps(_mm_loadu_ps(x + first), v);
    v = _mm_max_ps(_mm_movehl_ps(v, v), v);
    v = _mm_max_ss(_mm_shuffle_ps(v, v, 1), v);
    m = _mm_cvtss_f32(v);
  }
  for (int32_t k = first; k < c; ++k)
    m = x[k] > m ? x[k] : m;
  const __m128 vm = _mm_set1_ps(m);
  Map4(x, y, c, [&](__m128 v) { return Exp4(_mm_sub_ps(v, vm)); });
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
  int32_t k = 0;
  for (; k + 4 <= c; k += 4) {
    const __m128 v = _mm_loadu_ps(y + k);
    s0 = _mm_add_pd(s0, _mm_cvtps_pd(v));
    s1 = _mm_add_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_add_pd(s0, s1));
  double sum = lanes[0] + lanes[1];
  for (; k < c; ++k)
    sum += y[k];
  const __m128 vs = _mm_set1_ps(static_cast<float>(sum));
  Map4(y, y, c, [&](__m128 v) { return _mm_div_ps(v, vs); });
}

void SigmoidFloat(const float* x, float* out, int64_t n) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  Map4(x, out, n,
       [&](__m128 v) { return _mm_div_ps(one, _mm_add_ps(Exp4(_mm_xor_ps(v, sign)), one)); });
}

}  // namespace nexel
