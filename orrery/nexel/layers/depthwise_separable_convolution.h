// The per-channel convolution layers: DepthwiseSeparableConvolutionLayer (symmetric
// padding, with a 3x3 fast path), DepthwiseV2Layer (four paddings) and
// DilationSeparableConvolutionLayer (dilated taps). Output channel c reads input channel c
// only; the weights are tap-major, (kernel_h x kernel_w) rows of C values. Integer weights
// follow the convolution layers' fixed-point rules, with the rescale before the relu.
#ifndef ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_
#define ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_

#include <memory>

#include "orrery/nexel/kernels/depthwise.h"
#include "orrery/nexel/layer.h"

namespace nexel {

// What the three classes share: parameters, arrays and the load and shape steps.
class DepthwiseCore {
 public:
  enum Kind { kDepthwise, kV2, kDilation };

  explicit DepthwiseCore(Kind kind);
  int Parse(Layer* layer, const std::string& line);
  int LoadWeights(Layer* layer, const WeightCursor& cursor, int32_t* used, StorePtr store);
  int Init(Layer* layer, StorePtr store);
  // The geometry of the current shapes for the kernels.
  DepthwiseGeometry Geometry() const;
  void ForwardGeneral();

  Kind kind_;
  std::string bottom_blob_name_, top_blob_name_;
  Blob* bottom_blob_ = nullptr;
  std::unique_ptr<Blob> top_blob_;
  std::unique_ptr<Blob> weight_blob_;
  std::unique_ptr<Blob> bias_blob_;
  int32_t num_kernel_ = 0;
  int32_t kernel_h_ = 0, kernel_w_ = 0;
  int32_t stride_h_ = 1, stride_w_ = 1;
  int32_t pad_top_ = 0, pad_bottom_ = 0, pad_left_ = 0, pad_right_ = 0;
  int32_t dilation_h_ = 0, dilation_w_ = 0;
  int32_t bottom_channel_ = 0;
  bool bias_term_ = false, relu_term_ = false;
  int32_t weight_type_ = 0, bias_type_ = 0, top_type_ = 0, bottom_type_ = 0;
  int32_t declared_weight_type_ = 0, declared_bias_type_ = 0, declared_top_type_ = 0;
  int32_t weight_fl_ = 0, bias_fl_ = 0, top_fl_ = 0, bottom_fl_ = 0;
  int32_t out_shift_ = 0;
};

// The Layer interface of the three classes, answered by their shared core; each class adds
// its own Forward and parameter check.
class DepthwiseLayerBase : public Layer {
 public:
  explicit DepthwiseLayerBase(DepthwiseCore::Kind kind) : core_(kind) {}
  int Parse(const std::string& line) override { return core_.Parse(this, line); }
  int Init(StorePtr store) override { return core_.Init(this, store); }
  int TopBytes() override { return core_.top_blob_->ByteSize(); }
  void SetTopData(uint8_t* data) override { core_.top_blob_->SetExternalData(data); }
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override {
    return core_.LoadWeights(this, cursor, used, store);
  }
  std::vector<std::string> BottomNames() const override { return {core_.bottom_blob_name_}; }
  std::vector<std::string> TopNames() const override { return {core_.top_blob_name_}; }

 protected:
  DepthwiseCore core_;
};

class DepthwiseSeparableConvolutionLayer : public DepthwiseLayerBase {
 public:
  DepthwiseSeparableConvolutionLayer() : DepthwiseLayerBase(DepthwiseCore::kDepthwise) {}
  int Forward() override;
  void CheckParams() override;

  // True when Forward takes the 3x3 path.
  bool UsesFast3x3() const;
};

class DepthwiseV2Layer : public DepthwiseLayerBase {
 public:
  DepthwiseV2Layer() : DepthwiseLayerBase(DepthwiseCore::kV2) {}
  int Forward() override;
  void CheckParams() override;
};

class DilationSeparableConvolutionLayer : public DepthwiseLayerBase {
 public:
  DilationSeparableConvolutionLayer() : DepthwiseLayerBase(DepthwiseCore::kDilation) {}
  int Forward() override;
  void CheckParams() override;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_DEPTHWISE_SEPARABLE_CONVOLUTION_H_
