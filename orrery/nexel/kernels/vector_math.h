// Vectorised float functions of the activation layers (four lanes, the x86-64 baseline):
// the exponential, the softmax of one channel vector and the logistic sigmoid. The
// exponential is a range reduction to 2^n x e^r with |r| <= ln2 / 2 and a degree-6
// polynomial, within 2 ulp of the exact value for arguments in [-88.37, 88.37]; larger
// arguments give infinity, smaller ones 0, and NaN stays NaN.
#ifndef ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_
#define ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_

#include <cstdint>

namespace nexel {

// out[i] = e^(x[i]) for i < n (out may be x).
void ExpFloat(const float* x, float* out, int64_t n);

// y = softmax(x) over c channels: e^(x - max) in float, their sum in double, each value
// divided by the sum (as a float).
void SoftmaxChannels(const float* x, float* y, int32_t c);

// out[i] = 1 / (e^(-x[i]) + 1) for i < n.
void SigmoidFloat(const float* x, float* out, int64_t n);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_VECTOR_MATH_H_
