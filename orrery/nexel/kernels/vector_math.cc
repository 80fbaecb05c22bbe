// The functions are written once over GCC's generic vectors and inlined into a four-lane
// (baseline) and an eight-lane (AVX2) entry point; the instruction set of the entry point
// decides the instructions of the inlined code.
#include "orrery/nexel/kernels/vector_math.h"

#include <emmintrin.h>

#include <cstring>

// The eight-lane instances pass vectors by value only between functions inlined into the
// AVX2 entry point, so the calling convention the warning is about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace nexel {
namespace {

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
};

#define NEXEL_INLINE __attribute__((always_inline)) inline

// The lane-wise minimum and maximum as the processor computes them (the second operand
// where either is NaN): one instruction each on four lanes, a compare and a blend on eight.
template <typename F>
NEXEL_INLINE F Min(F a, F b) {
  if constexpr (sizeof(F) == 16)
    return __builtin_ia32_minps(a, b);
  else
    return a < b ? a : b;
}

template <typename F>
NEXEL_INLINE F Max(F a, F b) {
  if constexpr (sizeof(F) == 16)
    return __builtin_ia32_maxps(a, b);
  else
    return a > b ? a : b;
}

// e^x lane by lane (Cephes' single-precision method).
template <typename F>
NEXEL_INLINE F ExpLanes(F x) {
  using I = decltype(x != x);
  const I nan_lanes = x != x;
  const F high = F{} + 88.3762626647949f;
  const F low = F{} - 88.3762626647949f;
  const I over = x > high;
  const I under = x < low;
  // The clamps take the bound for a NaN, whose result is replaced at the end.
  x = Min(x, high);
  x = Max(x, low);
  // n = round(x / ln2), by floor(x log2(e) + 0.5).
  F fx = x * 1.44269504088896341f + 0.5f;
  const F t = __builtin_convertvector(__builtin_convertvector(fx, I), F);
  fx = t - (t > fx ? F{} + 1.0f : F{});
  // r = x - n ln2, with ln2 split in two for precision.
  x = x - fx * 0.693359375f;
  x = x - fx * -2.12194440e-4f;
  const F z = x * x;
  F y = F{} + 1.9875691500e-4f;
  y = y * x + 1.3981999507e-3f;
  y = y * x + 8.3334519073e-3f;
  y = y * x + 4.1665795894e-2f;
  y = y * x + 1.6666665459e-1f;
  y = y * x + 5.0000001201e-1f;
  y = y * z + x + 1.0f;
  // 2^n, built in the exponent field; n is within [-127, 128] after the clamp, so build
  // it in two halves to stay inside the field's range.
  const I n = __builtin_convertvector(fx, I);
  const I half = n >> 1;
  const F p1 = reinterpret_cast<F>((half + 127) << 23);
  const F p2 = reinterpret_cast<F>((n - half + 127) << 23);
  y = y * p1 * p2;
  // Beyond the reduction's range the result is taken as infinity or 0.
  y = over ? F{} + __builtin_huge_valf() : y;
  y = under ? F{} : y;
  return reinterpret_cast<F>(reinterpret_cast<I>(y) | nan_lanes);
}

struct ExpOp {
  template <typename F>
  NEXEL_INLINE F operator()(F v) const {
    return ExpLanes(v);
  }
};

struct SigmoidOp {
  template <typename F>
  NEXEL_INLINE F operator()(F v) const {
    return 1.0f / (ExpLanes(-v) + 1.0f);
  }
};

struct TanhOp {
  template <typename F>
  NEXEL_INLINE F operator()(F v) const {
    return 2.0f / (ExpLanes(v * -2.0f) + 1.0f) - 1.0f;
  }
};

// Applies op to n floats N at a time; the last partial group goes through a padded copy.
template <int N, typename Op>
NEXEL_INLINE void MapLanes(const float* x, float* out, int64_t n, const Op& op) {
  using F = typename Lanes<N>::F;
  int64_t i = 0;
  for (; i + N <= n; i += N) {
    F v;
    std::memcpy(&v, x + i, sizeof(v));
    v = op(v);
    std::memcpy(out + i, &v, sizeof(v));
  }
  if (i < n) {
    F v = {};
    std::memcpy(&v, x + i, sizeof(float) * static_cast<size_t>(n - i));
    v = op(v);
    std::memcpy(out + i, &v, sizeof(float) * static_cast<size_t>(n - i));
  }
}

template <typename Op>
__attribute__((target("avx2"))) void MapWide(const float* x, float* out, int64_t n, Op op) {
  MapLanes<8>(x, out, n, op);
}

template <typename Op>
void MapNarrow(const float* x, float* out, int64_t n, Op op) {
  MapLanes<4>(x, out, n, op);
}

template <typename Op>
void Map(const float* x, float* out, int64_t n, bool wide, Op op) {
  if (wide)
    MapWide(x, out, n, op);
  else
    MapNarrow(x, out, n, op);
}

// The largest of c values, four lanes at a time while whole groups remain. Where a NaN is
// among the values every softmax output is NaN whatever the maximum, so the order of
// comparisons does not change the result.
float MaxOf(const float* x, int32_t c) {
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
  return m;
}

// The sum of c floats in double: two pairs of lanes over whole groups of four, then the rest.
double SumInDouble(const float* y, int32_t c) {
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
  return sum;
}

// How many floats of positions go through the exponential in one pass: enough to keep
// several positions' chains in flight, few enough to stay in the first-level cache.
constexpr int64_t kSoftmaxBlockFloats = 512;

}  // namespace

void ExpFloat(const float* x, float* out, int64_t n, bool wide) {
  Map(x, out, n, wide, ExpOp());
}

void SoftmaxPositions(const float* x, float* y, int64_t positions, int32_t c, bool wide) {
  if (c <= 0)
    return;
  const int64_t block = c >= kSoftmaxBlockFloats ? 1 : kSoftmaxBlockFloats / c;
  for (int64_t first = 0; first < positions; first += block) {
    const int64_t count = positions - first < block ? positions - first : block;
    const float* in = x + first * c;
    float* out = y + first * c;
    // x - max of its position, for every position of the block, then their exponentials
    // in one pass.
    for (int64_t p = 0; p < count; ++p) {
      const float* xp = in + p * c;
      float* yp = out + p * c;
      const float m = MaxOf(xp, c);
      for (int32_t k = 0; k < c; ++k)
        yp[k] = xp[k] - m;
    }
    ExpFloat(out, out, count * c, wide);
    for (int64_t p = 0; p < count; ++p) {
      float* yp = out + p * c;
      const __m128 vs = _mm_set1_ps(static_cast<float>(SumInDouble(yp, c)));
      int32_t k = 0;
      for (; k + 4 <= c; k += 4)
        _mm_storeu_ps(yp + k, _mm_div_ps(_mm_loadu_ps(yp + k), vs));
      for (; k < c; ++k)
        yp[k] = yp[k] / _mm_cvtss_f32(vs);
    }
  }
}

void SigmoidFloat(const float* x, float* out, int64_t n, bool wide) {
  Map(x, out, n, wide, SigmoidOp());
}

void TanhFloat(const float* x, float* out, int64_t n, bool wide) {
  Map(x, out, n, wide, TanhOp());
}

}  // namespace nexel
