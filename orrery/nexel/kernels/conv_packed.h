// A faster float convolution kernel for processors with AVX2 and FMA (chosen at run time):
// the weights are packed once into blocks of 16 output channels (the last block 8 wide
// when at most 8 channels remain), zero-padded past the last channel, and six pixels by a
// block are accumulated at a time. Any output channel count: a partial last block is
// computed in full and only its real channels are stored. Same results as the direct
// kernel within float rounding.
#ifndef ORRERY_NEXEL_KERNELS_CONV_PACKED_H_
#define ORRERY_NEXEL_KERNELS_CONV_PACKED_H_

namespace nexel {

// True when the processor can run ConvPackedFloat (and the kernels are not limited to the
// baseline).
bool PackedConvAvailable();

// Floats needed for the packed copy of an m x depth weight matrix.
long PackedWeightsSize(int m, int depth);

// Packs w (m rows of depth values) block by block: packed[block start x depth + k x width +
// j] = w[(first channel of the block + j) x depth + k], 0 past channel m - 1.
void PackWeights16(const float* w, int m, int depth, float* packed);

// top[p][c] = bias[c] + sum_k source[p][k] x w[c][k], then relu, for c < m.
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
