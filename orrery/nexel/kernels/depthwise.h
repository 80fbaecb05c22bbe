// Per-channel (depthwise) convolution kernels over channel-last images: output channel c
// reads input channel c only, and the weight of channel c at tap t is weights[t x C + c].
#ifndef ORRERY_NEXEL_KERNELS_DEPTHWISE_H_
#define ORRERY_NEXEL_KERNELS_DEPTHWISE_H_

#include <cstdint>

namespace nexel {

struct DepthwiseGeometry {
  int32_t in_h, in_w, channels;
  int32_t out_h, out_w;
  int32_t kernel_h, kernel_w;  // taps per direction
  int32_t stride_h, stride_w;
  int32_t pad_top, pad_left;
  int32_t dilation_h, dilation_w;  // 1 for plain depthwise
  bool relu;
  bool rescale;  // integer weights: (x + 2^(s+1)) x 2^s before relu
  int32_t shift;
};

// Every output pixel: the sum over in-image taps, plus the bias, rescaled, then relu.
void DepthwiseFloat(const float* in,
                    const float* weights,
                    const float* bias,
                    float* out,
                    const DepthwiseGeometry& g);

using DepthwiseKernel = void (*)(const float* in,
                                 const float* weights,
                                 const float* bias,
                                 float* out,
                                 const DepthwiseGeometry& g);

// The same values for square 3x3 and 5x5 kernels without dilation, with top and left
// padding up to kernel - 1, any C and strides: the weight vectors and the bias loaded per
// channel group and output row, border pixels apart from the interior, whose loop has no
// bounds tests.
void DepthwiseSquare(const float* in,
                     const float* weights,
                     const float* bias,
                     float* out,
                     const DepthwiseGeometry& g);

// The variant of DepthwiseSquare for this processor and the present kernel limit (eight-lane
// vectors with AVX, four-lane ones otherwise); layers pick it when they load their weights.
DepthwiseKernel DepthwiseSquareKernel();

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_DEPTHWISE_H_
