#include "orrery/nexel/kernels/elementwise.h"

#include <immintrin.h>

namespace nexel {
namespace {

// Applies the vector step v and the scalar step s to n elements, 16 per iteration, then
// four at a time, then one by one; relu as max(x, 0), which the scalar tail matches.
template <typename V, typename S>
void Map(const float* a, const float* b, bool relu, float* out, int64_t n, V v, S s) {
  const __m128 zero = _mm_setzero_ps();
  auto step = [&](int64_t i) {
    __m128 x = v(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
    if (relu)
      x = _mm_max_ps(x, zero);
    _mm_storeu_ps(out + i, x);
  };
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    step(i);
    step(i + 4);
    step(i + 8);
    step(i + 12);
  }
  for (; i + 4 <= n; i += 4)
    step(i);
  for (; i < n; ++i) {
    const float x = s(a[i], b[i]);
    out[i] = relu ? (x > 0.0f ? x : 0.0f) : x;
  }
}

}  // namespace

void AddScaledFloat(const float* a,
                    float sa,
                    const float* b,
                    float sb,
                    float st,
                    bool relu,
                    float* out,
                    int64_t n) {
  const __m128 va = _mm_set1_ps(sa), vb = _mm_set1_ps(sb), vt = _mm_set1_ps(st);
  Map(
      a, b, relu, out, n,
      [&](__m128 x, __m128 y) {
        return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(y, vb), _mm_mul_ps(x, va)), vt);
      },
      [&](float x, float y) { return (y * sb + x * sa) * st; });
}

void MulScaledFloat(const float* a,
                    float sa,
                    const float* b,
                    float sb,
                    bool relu,
                    float* out,
                    int64_t n) {
  const __m128 va = _mm_set1_ps(sa), vb = _mm_set1_ps(sb);
  Map(
      a, b, relu, out, n,
      [&](__m128 x, __m128 y) { return _mm_mul_ps(_mm_mul_ps(y, vb), _mm_mul_ps(x, va)); },
      [&](float x, float y) { return (y * sb) * (x * sa); });
}

}  // namespace nexel
