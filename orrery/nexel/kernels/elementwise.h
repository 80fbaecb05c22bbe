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

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_ELEMENTWISE_H_
