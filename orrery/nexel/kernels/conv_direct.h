// The direct float convolution kernel: top[p][m] = bias[m] + sum_k source[p][k] x
// weight[m][k], then relu. Blocks two pixels by four output channels with 4-lane vectors.
#ifndef ORRERY_NEXEL_KERNELS_CONV_DIRECT_H_
#define ORRERY_NEXEL_KERNELS_CONV_DIRECT_H_

namespace nexel {

// source: pixels x depth; weights: m x depth (rows depth apart); top: pixels x m.
// depth and m must be multiples of 4.
void ConvDirectFloat(const float* source,
                     const float* weights,
                     const float* bias,
                     float* top,
                     int pixels,
                     int m,
                     int depth,
                     bool relu);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_CONV_DIRECT_H_
