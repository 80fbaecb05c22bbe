// Which instruction sets the kernels may use: what the processor offers, checked once, and
// optionally limited to the x86-64-v2 baseline (four-lane SSE) so that tests can cover the
// baseline paths and the benchmark can report them on any machine. Layers read the answer
// when they load their weights, so a change takes effect for networks initialised after it.
#ifndef ORRERY_NEXEL_KERNELS_CPU_FEATURES_H_
#define ORRERY_NEXEL_KERNELS_CPU_FEATURES_H_

namespace nexel {

// True when AVX may be used (eight-lane float vectors).
bool UseAvx();
// True when AVX2 and FMA may be used.
bool UseAvx2Fma();
// Limits the kernels to the baseline (true) or lifts the limit (false). Thread-safe.
void LimitKernelsToBaseline(bool limit);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_CPU_FEATURES_H_
