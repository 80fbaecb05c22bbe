/*
 * Computes per-channel convolutions over channel-last images in two ways. The general kernel walks
 * any window tap by tap and adds whole channel rows into the output pixel itself; the square
 * kernels pass ranges of channels to the shared templates at a vector width chosen by UseAvx. Both
 * paths derive the same two rescale constants from the geometry's shift, so a change to one must
 * be made in the other.
 */
#include "orrery/nexel/kernels/depthwise.h"

#include <cmath>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/kernels/depthwise_square.h"
#include "orrery/nexel/kernels/gemm.h"

namespace nexel {
namespace {

inline float Finish(float v, const DepthwiseGeometry& g, float add, float scale) {
  if (g.rescale)
    v = (v + add) * scale;
  // The test v < 0 lets NaN and negative zero through unchanged; the vector versions reproduce
  // exactly this.
  return g.relu && v < 0 ? 0.0f : v;
}

}  // namespace

void DepthwiseFloat(const float* in,
                    const float* weights,
                    const float* bias,
                    float* out,
                    const DepthwiseGeometry& g) {
  const int32_t c = g.channels;
  // With shift -3, add is 0.25 and scale 0.125, so a sum of 1.75 becomes (1.75 + 0.25) x 0.125 =
  // 0.25.
  const float add = std::ldexp(1.0f, g.shift + 1);
  const float scale = std::ldexp(1.0f, g.shift);
  for (int32_t oy = 0; oy < g.out_h; ++oy) {
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      // The output pixel doubles as the accumulator, so it is cleared first and out must not
      // overlap in.
      float* acc = out + (static_cast<long>(oy) * g.out_w + ox) * c;
      for (int32_t k = 0; k < c; ++k)
        acc[k] = 0.0f;
      const int32_t y0 = oy * g.stride_h - g.pad_top;
      const int32_t x0 = ox * g.stride_w - g.pad_left;
      for (int32_t r = 0; r < g.kernel_h; ++r) {
        const int32_t y = y0 + r * g.dilation_h;
        for (int32_t s = 0; s < g.kernel_w; ++s) {
          const int32_t x = x0 + s * g.dilation_w;
          // A tap outside the image adds nothing, which amounts to zero padding. With pad_top 1,
          // the window of output row 0 starts at y0 = -1, so without dilation its first kernel row
          // is skipped.
          if (y < 0 || y >= g.in_h || x < 0 || x >= g.in_w)
            continue;
          MacFloat(in + (static_cast<long>(y) * g.in_w + x) * c,
                   weights + static_cast<long>(r * g.kernel_w + s) * c, acc, c);
        }
      }
      for (int32_t k = 0; k < c; ++k)
        acc[k] = Finish(acc[k] + bias[k], g, add, scale);
    }
  }
}

void DepthwiseSquareSse(const float* in,
                        const float* weights,
                        const float* bias,
                        float* out,
                        const DepthwiseGeometry& g) {
  const float add = std::ldexp(1.0f, g.shift + 1);
  const float scale = std::ldexp(1.0f, g.shift);
  // Ten channels give quads = 8: two vectors of four, then channels 8 and 9 singly, so no load or
  // store runs past the last channel.
  const int32_t quads = g.channels / 4 * 4;
  dwsq::SquareGroups<dwsq::Lanes4>(in, weights, bias, out, g, 0, quads, add, scale);
  dwsq::SquareGroups<dwsq::Lanes1>(in, weights, bias, out, g, quads, g.channels, add, scale);
}

namespace {

void DepthwiseSquareWide(const float* in,
                         const float* weights,
                         const float* bias,
                         float* out,
                         const DepthwiseGeometry& g) {
  DepthwiseSquareAvx(in, weights, bias, out, g, std::ldexp(1.0f, g.shift + 1),
                     std::ldexp(1.0f, g.shift));
}

}  // namespace

// The limit is read at the time of this call; a caller that keeps the pointer keeps that choice
// even if the limit changes later.
DepthwiseKernel DepthwiseSquareKernel() {
  return UseAvx() ? DepthwiseSquareWide : DepthwiseSquareSse;
}

void DepthwiseSquare(const float* in,
                     const float* weights,
                     const float* bias,
                     float* out,
                     const DepthwiseGeometry& g) {
  DepthwiseSquareKernel()(in, weights, bias, out, g);
}

}  // namespace nexel
