// Float loops of the element-wise layers, four lanes per step (SSE) with a scalar tail that
// gives the same results. relu maps every result x to x > 0 ? x : 0.
#ifndef ORRERY_NEXEL_KERNELS_ELEMENTWISE_H_
#define ORRERY_NEXEL_KERNELS_ELEMENTWISE_H_

#include <cstdint>

namespace nexel {

// out[i] = (b[i] x sb + a[i] x sa) x st.
void AddScaledFloat(const float* a,
                    float sa,
                    const float* b,
                    float sb,
                    float st,
                    bool relu,
                    float* out,
                    int64_t n);

// out[i] = (b[i] x sb) x (a[i] x sa).
void MulScaledFloat(const float* a,
                    float sa,
                    const float* b,
                    float sb,
                    bool relu,
                    float* out,
                    int64_t n);

// How a per-channel map applies its relu: none, max(x, 0) (NaN and -0 become 0) or
// x < 0 ? 0 : x (NaN and -0 kept).
enum class ChannelRelu { kNone, kMaxZero, kKeepNan };

// Over positions x c values (channel fastest): out = x x scale[k] when shift is null,
// x + shift[k] when scale is null, else x x scale[k] + shift[k]; then the relu. wide:
// eight channels per vector, for processors with AVX.
void ChannelMapFloat(const float* x,
                     const float* scale,
                     const float* shift,
                     float* out,
                     int64_t positions,
                     int32_t c,
                     ChannelRelu relu,
                     bool wide = false);

// Joins inputs along the channels, position by position: row p of out holds row p of
// in[0] (counts[0] floats), then row p of in[1], and so on, for p < positions; each output
// row is written in one visit, in order. wide: 32-byte moves, for processors with AVX.
void ConcatChannelsFloat(const float* const* in,
                         const int32_t* counts,
                         int32_t inputs,
                         float* out,
                         int64_t positions,
                         bool wide = false);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_ELEMENTWISE_H_
