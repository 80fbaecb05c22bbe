// A faster float convolution kernel for processors with AVX2 and FMA (chosen at run time):
// the weights are packed once into blocks of 16 output channels, and six pixels by sixteen
// channels are accumulated at a time. Same results as the direct kernel within float
// rounding; used when the output channel count is a multiple of 16.
#ifndef ORRERY_NEXEL_KERNELS_CONV_PACKED_H_
#define ORRERY_NEXEL_KERNELS_CONV_PACKED_H_

namespace nexel {

// True when the processor can run ConvPackedFloat.
bool PackedConvAvailable();

// Floats needed for the packed copy of an m x depth weight matrix.
inline long PackedWeightsSize(int m, int depth) {
  return static_cast<long>(m) * depth;
}

// packed[(block x depth + k) x 16 + j] = w[(block x 16 + j) x depth + k]; m % 16 == 0.
void PackWeights16(const float* w, int m, int depth, float* packed);

// top[p][c] = bias[c] + sum_k source[p][k] x w[c][k], then relu; m % 16 == 0.
void ConvPackedFloat(const float* source,
                     const float* packed,
                     const float* bias,
                     float* top,
                     int pixels,
                     int m,
                     int depth,
                     bool relu);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_CONV_PACKED_H_
