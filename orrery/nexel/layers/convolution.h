// ConvolutionLayer ("Convolution") and ConvolutionFloatLayer ("ConvolutionFloat"): dense
// convolution of one channel-last bottom into num_kernel output channels, computed in
// float over a patch matrix (or the bottom itself for 1x1 layers over a multiple of 8
// channels) with the direct 2x4 kernel or the matrix product.
//
// Integer weights (declared type 1 or 2) are kept as float integers; the accumulator then
// carries fraction length weight fl + bottom fl, the bias is aligned to it at load time and
// every output is rescaled by (x + 2^(s+1)) x 2^s with s = top fl - weight fl - bottom fl.
#ifndef ORRERY_NEXEL_LAYERS_CONVOLUTION_H_
#define ORRERY_NEXEL_LAYERS_CONVOLUTION_H_

#include <memory>

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layers/window_layer.h"

namespace nexel {

class ConvolutionLayer : public WindowLayer {
 public:
  ConvolutionLayer();
  ~ConvolutionLayer() override;

  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void SetScratch(uint8_t* scratch) override;
  void CheckParams() override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;

  Blob* weight_blob() const { return weight_blob_.get(); }
  Blob* bias_blob() const { return bias_blob_.get(); }
  bool use_patches() const { return use_patches_; }

 protected:
  bool NeedsPatches() const;
  // True when the products of this depth go to Gemm (neither the packed nor the direct
  // kernel takes them).
  bool UsesGemm(int32_t depth) const;
  // Checks the parameters LoadWeights relies on; nonzero after a message.
  int CheckShapeParams() const;
  // Binds the bottom and takes its channel count, type and fraction length; 3 after the
  // message when it is missing.
  int BindWeightedBottom(StorePtr store);
  // The length of a weight row (kernel_h x kernel_w x bottom channels) and that length
  // rounded up to 8, the row stride of the weight blob; false after a message when the
  // weights would not fit in memory.
  bool WeightRowShape(int64_t* length, int64_t* stride) const;
  // What LoadWeights settles last: the packed weights, the bytes used and the rescale.
  void FinishLoad(int64_t bytes, int32_t* used);
  // The convolution of bottom_blob_ into the top.
  int ForwardFrom(const Blob* bottom);

  std::unique_ptr<Blob> patch_blob_;
  int32_t bottom_channel_ = 0;
  int32_t out_shift_ = 0;
  bool use_patches_ = false;
  std::unique_ptr<Gemm> gemm_;
  // The weights packed for the AVX2 kernel, when the processor has it.
  AlignedBuffer packed_weights_;
  // Set by ConvolutionFloatLayer and ConvolutionV2Layer: float weights and bias whatever
  // the declared types, and no rescale.
  bool float_layer_ = false;
};

class ConvolutionFloatLayer : public ConvolutionLayer {
 public:
  ConvolutionFloatLayer();
  ~ConvolutionFloatLayer() override;

  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;

 private:
  bool BottomIsFixedPoint() const;

  std::unique_ptr<Blob> float_input_blob_;
  int32_t bottom_actual_type_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_CONVOLUTION_H_
