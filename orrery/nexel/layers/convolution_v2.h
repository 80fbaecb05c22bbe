// ConvolutionV2Layer ("ConvolutionV2"): float convolution with four independent paddings
// (top, bottom, left, right), raw float weights, through the same float kernels as
// Convolution (packed, direct or the matrix product; see ConvolveFloat).
#ifndef ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_
#define ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_

#include <memory>

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layer.h"

namespace nexel {

class ConvolutionV2Layer : public SingleTopLayer {
 public:
  ConvolutionV2Layer();
  ~ConvolutionV2Layer() override;

  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void SetScratch(uint8_t* scratch) override;
  void CheckParams() override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;

  bool use_patches() const { return use_patches_; }

 private:
  bool NeedsPatches() const;

  std::string free_word_;
  std::unique_ptr<Blob> patch_blob_;
  std::unique_ptr<Blob> weight_blob_;
  std::unique_ptr<Blob> bias_blob_;
  int32_t kernel_h_ = 1;
  int32_t kernel_w_ = 1;
  int32_t stride_h_ = 1;
  int32_t stride_w_ = 1;
  int32_t pad_top_ = 0;
  int32_t pad_bottom_ = 0;
  int32_t pad_left_ = 0;
  int32_t pad_right_ = 0;
  int32_t num_kernel_ = 1;
  int32_t bottom_channel_ = 0;
  bool bias_term_ = false;
  bool relu_term_ = false;
  int32_t weight_type_ = 0;
  int32_t bias_type_ = 0;
  int32_t top_type_ = 0;
  int32_t bottom_type_ = 0;
  int32_t bottom_fl_ = 0;
  int32_t weight_fl_ = 0;
  int32_t bias_fl_ = 0;
  int32_t top_fl_ = 0;
  int32_t out_shift_ = 0;
  bool use_patches_ = false;
  bool parsed_ = false;
  std::unique_ptr<Gemm> gemm_;
  // The weights packed for the AVX2 kernel, when the processor has it.
  AlignedBuffer packed_weights_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_
