// The per-channel convolution layers: DepthwiseSeparableConvolutionLayer (symmetric
// padding), DepthwiseV2Layer (four paddings) and
// DilationSeparableConvolutionLayer (dilated taps). Output channel c reads input channel c
// only; the weights are tap-major, (kernel_h x kernel_w) rows of C values. Integer weights
// follow the convolution layers' fixed-point rules, with the rescale before the relu.
#ifndef ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_
#define ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_

#include <memory>

#include "orrery/nexel/kernels/depthwise.h"
#include "orrery/nexel/layers/window_layer.h"

namespace nexel {

// What the three classes share: parameters, arrays, the load and shape steps and the
// general kernel; each class adds its own Forward and parameter check.
class DepthwiseLayerBase : public WindowLayer {
 public:
  enum Kind { kDepthwise, kV2, kDilation };

  explicit DepthwiseLayerBase(Kind kind);
  ~DepthwiseLayerBase() override;
  int Parse(const std::string& line) override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;
  int Init(StorePtr store) override;

 protected:
  // The geometry of the current shapes for the kernels.
  DepthwiseGeometry Geometry() const;
  // Runs kernel(in, weights, bias, out, geometry) over every image of the batch.
  template <typename Kernel>
  void ForEachImage(Kernel kernel) {
    const DepthwiseGeometry g = Geometry();
    const size_t in_image = static_cast<size_t>(g.in_h) * g.in_w * g.channels;
    const size_t out_image = static_cast<size_t>(g.out_h) * g.out_w * g.channels;
    for (int32_t n = 0; n < bottom_blob_->Num(); ++n)
      kernel(bottom_blob_->FloatData() + n * in_image, weight_blob_->FloatData(),
             bias_blob_->FloatData(), top_blob_->FloatData() + n * out_image, g);
  }
  void ForwardGeneral();
  // True when the square kernel takes the layer: 3x3 or 5x5 taps, no dilation, paddings
  // below the kernel size.
  bool FitsSquareKernel() const;

  Kind kind_;
  int32_t bottom_channel_ = 0;
  int32_t out_shift_ = 0;
  // The square kernel variant chosen when the weights were loaded.
  DepthwiseKernel kernel_square_ = DepthwiseSquare;
};

class DepthwiseSeparableConvolutionLayer : public DepthwiseLayerBase {
 public:
  DepthwiseSeparableConvolutionLayer() : DepthwiseLayerBase(kDepthwise) {}
  int Forward() override;
  void CheckParams() override;

  // True when Forward takes the square kernel rather than the general one.
  bool UsesFastKernel() const { return FitsSquareKernel(); }
};

class DepthwiseV2Layer : public DepthwiseLayerBase {
 public:
  DepthwiseV2Layer() : DepthwiseLayerBase(kV2) {}
  int Forward() override;
  void CheckParams() override;
};

class DilationSeparableConvolutionLayer : public DepthwiseLayerBase {
 public:
  DilationSeparableConvolutionLayer() : DepthwiseLayerBase(kDilation) {}
  int Forward() override;
  void CheckParams() override;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_
