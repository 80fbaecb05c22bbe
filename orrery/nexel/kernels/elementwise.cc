/*
 * Combines or rearranges float arrays element by element: scaled sums and products of two arrays,
 * per-channel scale and shift, and joining inputs along the channel axis. Each routine runs its
 * widest vectors first and finishes with narrower steps down to single floats, so any length works
 * and nothing past the end is touched. The channel routines turn run-time options into template
 * arguments before their loops start, which leaves no option tests per element. Where a routine
 * takes a wide flag, the caller must already know that the processor has AVX, because the flag
 * alone selects that code.
 */
#include "orrery/nexel/kernels/elementwise.h"

#include <immintrin.h>

#include <cstring>

namespace nexel {
namespace {

// Applies the vector step v and the scalar step s to n elements, 16 per iteration, then
// four at a time, then one by one; relu as max(x, 0), which the scalar tail matches.
template <typename V, typename S>
void Map(const float* a, const float* b, bool relu, float* out, int64_t n, V v, S s) {
  const __m128 zero = _mm_setzero_ps();
  auto step = [&](int64_t i) {
    // Both inputs are loaded before the store, so out may be the same array as a or b; an output
    // shifted by a few elements would overwrite inputs not yet read.
    __m128 x = v(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
    // The operand order matters: _mm_max_ps returns its second operand when either is NaN or both
    // are zeros, so NaN and negative zero become +0, just as the scalar test x > 0 gives.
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
  // For n = 23 the first loop covers 0 to 15, this one 16 to 19, and the last one 20 to 22.
  for (; i + 4 <= n; i += 4)
    step(i);
  for (; i < n; ++i) {
    const float x = s(a[i], b[i]);
    out[i] = relu ? (x > 0.0f ? x : 0.0f) : x;
  }
}

// The two relu forms differ only in operand order. With zero second, NaN and negative zero turn
// into +0; with v second, both pass through. Swapping the operands would silently change one mode
// into the other.
template <ChannelRelu kRelu>
inline __m128 ReluVector(__m128 v) {
  if (kRelu == ChannelRelu::kMaxZero)
    return _mm_max_ps(v, _mm_setzero_ps());
  if (kRelu == ChannelRelu::kKeepNan)
    return _mm_max_ps(_mm_setzero_ps(), v);
  return v;
}

// Must agree with ReluVector for NaN and signed zeros, or a channel's result would depend on
// whether it falls in a vector or in the tail.
template <ChannelRelu kRelu>
inline float ReluScalar(float v) {
  if (kRelu == ChannelRelu::kMaxZero)
    return v > 0.0f ? v : 0.0f;
  if (kRelu == ChannelRelu::kKeepNan)
    return v < 0.0f ? 0.0f : v;
  return v;
}

// Channels k .. c - 1 of one position: four at a time, then one by one.
// kOp: 0 scale, 1 shift, 2 both.
template <int kOp, ChannelRelu kRelu>
inline void ChannelRow(const float* x,
                       const float* scale,
                       const float* shift,
                       float* out,
                       int32_t k,
                       int32_t c) {
  for (; k + 4 <= c; k += 4) {
    __m128 v = _mm_loadu_ps(x + k);
    // kOp is a compile-time constant, so the unused array is never read and may be null. When both
    // apply, the scale comes before the shift.
    if (kOp != 1)
      v = _mm_mul_ps(v, _mm_loadu_ps(scale + k));
    if (kOp != 0)
      v = _mm_add_ps(v, _mm_loadu_ps(shift + k));
    _mm_storeu_ps(out + k, ReluVector<kRelu>(v));
  }
  for (; k < c; ++k) {
    float v = x[k];
    if (kOp != 1)
      v = v * scale[k];
    if (kOp != 0)
      v = v + shift[k];
    out[k] = ReluScalar<kRelu>(v);
  }
}

template <int kOp, ChannelRelu kRelu>
void ChannelMap(const float* x,
                const float* scale,
                const float* shift,
                float* out,
                int64_t positions,
                int32_t c) {
  // Only x and out advance; scale and shift hold c values that are reused at every position.
  for (int64_t p = 0; p < positions; ++p, x += c, out += c)
    ChannelRow<kOp, kRelu>(x, scale, shift, out, 0, c);
}

// The same with eight channels per vector first; the relu as in ReluVector.
template <int kOp, ChannelRelu kRelu>
__attribute__((target("avx"))) void ChannelMapAvx(const float* x,
                                                  const float* scale,
                                                  const float* shift,
                                                  float* out,
                                                  int64_t positions,
                                                  int32_t c) {
  // With c = 14, octets is 8: one eight-lane vector, after which ChannelRow resumes at k = 8 with
  // one group of four and two single channels.
  const int32_t octets = c / 8 * 8;
  const __m256 zero = _mm256_setzero_ps();
  for (int64_t p = 0; p < positions; ++p, x += c, out += c) {
    int32_t k = 0;
    for (; k < octets; k += 8) {
      __m256 v = _mm256_loadu_ps(x + k);
      if (kOp != 1)
        v = _mm256_mul_ps(v, _mm256_loadu_ps(scale + k));
      if (kOp != 0)
        v = _mm256_add_ps(v, _mm256_loadu_ps(shift + k));
      if (kRelu == ChannelRelu::kMaxZero)
        v = _mm256_max_ps(v, zero);
      else if (kRelu == ChannelRelu::kKeepNan)
        v = _mm256_max_ps(zero, v);
      _mm256_storeu_ps(out + k, v);
    }
    ChannelRow<kOp, kRelu>(x, scale, shift, out, k, c);
  }
}

template <int kOp, ChannelRelu kRelu>
void ChannelMapChosen(const float* x,
                      const float* scale,
                      const float* shift,
                      float* out,
                      int64_t positions,
                      int32_t c,
                      bool wide) {
  if (wide)
    ChannelMapAvx<kOp, kRelu>(x, scale, shift, out, positions, c);
  else
    ChannelMap<kOp, kRelu>(x, scale, shift, out, positions, c);
}

// Turns the run-time relu mode into a template argument; the mode is tested once per call rather
// than inside the loops.
template <int kOp>
void ChannelMapOp(const float* x,
                  const float* scale,
                  const float* shift,
                  float* out,
                  int64_t positions,
                  int32_t c,
                  ChannelRelu relu,
                  bool wide) {
  if (relu == ChannelRelu::kMaxZero)
    ChannelMapChosen<kOp, ChannelRelu::kMaxZero>(x, scale, shift, out, positions, c, wide);
  else if (relu == ChannelRelu::kKeepNan)
    ChannelMapChosen<kOp, ChannelRelu::kKeepNan>(x, scale, shift, out, positions, c, wide);
  else
    ChannelMapChosen<kOp, ChannelRelu::kNone>(x, scale, shift, out, positions, c, wide);
}

}  // namespace

void ChannelMapFloat(const float* x,
                     const float* scale,
                     const float* shift,
                     float* out,
                     int64_t positions,
                     int32_t c,
                     ChannelRelu relu,
                     bool wide) {
  // A null shift means scale only and a null scale means shift only. At least one must be given,
  // because the first branch reads scale without testing it.
  if (!shift)
    ChannelMapOp<0>(x, scale, shift, out, positions, c, relu, wide);
  else if (!scale)
    ChannelMapOp<1>(x, scale, shift, out, positions, c, relu, wide);
  else
    ChannelMapOp<2>(x, scale, shift, out, positions, c, relu, wide);
}

namespace {

// The rows of every input, N floats per move, then four, then one at a time.
template <int N>
__attribute__((always_inline)) inline void ConcatRows(const float* const* in,
                                                      const int32_t* counts,
                                                      int32_t inputs,
                                                      float* out,
                                                      int64_t positions) {
  // vector_size counts bytes, so 4 * N holds N floats. The memcpy calls below move such a vector
  // to and from addresses that need no alignment.
  typedef float Wide __attribute__((vector_size(4 * N)));
  typedef float Quad __attribute__((vector_size(16)));
  for (int64_t p = 0; p < positions; ++p) {
    for (int32_t i = 0; i < inputs; ++i) {
      const int32_t count = counts[i];
      // Each input is itself channel-last with its own channel count, so its row for position p
      // starts at p * count.
      const float* x = in[i] + p * count;
      int32_t k = 0;
      for (; k + N <= count; k += N) {
        Wide v;
        std::memcpy(&v, x + k, sizeof(v));
        std::memcpy(out + k, &v, sizeof(v));
      }
      // Needed only for the eight-wide version, where a remainder can still hold four floats: a
      // count of 13 moves 8, then 4, then 1. With N = 4 the loop above has already taken every
      // group of four.
      if (N > 4 && k + 4 <= count) {
        Quad v;
        std::memcpy(&v, x + k, sizeof(v));
        std::memcpy(out + k, &v, sizeof(v));
        k += 4;
      }
      for (; k < count; ++k)
        out[k] = x[k];
      // Moving out past each input's channels is what interleaves them. Counts of 3 and 5 give
      // output positions of 8 floats, the first input in slots 0 to 2 and the second in 3 to 7.
      out += count;
    }
  }
}

// ConcatRows is forced inline so that its eight-float moves are compiled here, with AVX enabled
// for this function alone.
__attribute__((target("avx"))) void ConcatRowsAvx(const float* const* in,
                                                  const int32_t* counts,
                                                  int32_t inputs,
                                                  float* out,
                                                  int64_t positions) {
  ConcatRows<8>(in, counts, inputs, out, positions);
}

}  // namespace

void ConcatChannelsFloat(const float* const* in,
                         const int32_t* counts,
                         int32_t inputs,
                         float* out,
                         int64_t positions,
                         bool wide) {
  if (wide)
    ConcatRowsAvx(in, counts, inputs, out, positions);
  else
    ConcatRows<4>(in, counts, inputs, out, positions);
}

// Computes (b x sb + a x sa) x st, then the optional relu. With a = 2, sa = 0.5, b = 3, sb = 1 and
// st = 2 the result is (3 + 1) x 2 = 8. The vector and scalar lambdas must keep the same order of
// operations, or tail elements would round differently from the rest.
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

// Scales each operand before multiplying them: a = 4, sa = 0.5, b = 3, sb = 2 gives 6 x 2 = 12.
// Folding sa x sb into one factor would change the rounding.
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
