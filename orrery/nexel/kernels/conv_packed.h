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

// Where the packed kernel reads a pixel's depth values: `segments` runs of `length` values
// each, `segment_step` floats apart, then `zeros` taps of value zero (at most kMaxZeroTaps);
// the next pixel's values start `pixel_step` floats on. A patch matrix is one run of depth
// values per pixel; a convolution window is read in place from the image, one run per kernel
// row, followed by the zeros that pad a patch row. Either way every output sums the same
// terms in the same order, so the results are the same to the bit.
struct TapLayout {
  static constexpr int kMaxZeroTaps = 8;
  int segments;
  int length;
  long segment_step;
  long pixel_step;
  int zeros;
};

// top[p][c] = bias[c] + sum_k source[p][k] x w[c][k], then relu, for c < m.
void ConvPackedFloat(const float* source,
                     const float* packed,
                     const float* bias,
                     float* top,
                     int pixels,
                     int m,
                     int depth,
                     bool relu);

// The same with the values of pixel p laid out as `taps` says, from source + p x
// taps.pixel_step on; depth is the packed weights' depth (segments x length + zeros).
void ConvPackedTapsFloat(const float* source,
                         const TapLayout& taps,
                         const float* packed,
                         const float* bias,
                         float* top,
                         int pixels,
                         int m,
                         bool relu);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_CONV_PACKED_H_
