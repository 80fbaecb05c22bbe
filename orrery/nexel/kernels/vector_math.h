// Vectorised float functions of the activation layers: the exponential, the softmax over the
// channels of each position, the logistic sigmoid and the hyperbolic tangent. The
// exponential is a range reduction to 2^n x e^r with |r| <= ln2 / 2 and a degree-6
// polynomial, within 2 ulp of the exact value for arguments in [-88.37, 88.37]; larger
// arguments give infinity, smaller ones 0, and NaN stays NaN. wide: eight lanes per step, for
// processors with AVX2 (see UseAvx2Fma); otherwise four (the x86-64 baseline). Both widths
// run the same operations lane by lane (no fused multiply-add), so they give the same bits.
#ifndef ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_
#define ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_

#include <cstdint>

namespace nexel {

// out[i] = e^(x[i]) for i < n (out may be x).
void ExpFloat(const float* x, float* out, int64_t n, bool wide = false);

// For each of `positions` vectors of c channels (channel fastest; y may be x):
// y = softmax(x): e^(x - max) in float, their sum in double, each value divided by the sum
// (as a float). Several positions go through the exponential together, so that small
// channel counts still fill the vectors and their dependency chains overlap.
void SoftmaxPositions(const float* x, float* y, int64_t positions, int32_t c, bool wide = false);

// out[i] = 1 / (e^(-x[i]) + 1) for i < n.
void SigmoidFloat(const float* x, float* out, int64_t n, bool wide = false);

// out[i] = 2 / (e^(-2 x[i]) + 1) - 1 for i < n.
void TanhFloat(const float* x, float* out, int64_t n, bool wide = false);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_
