// InnerProductLayer ("InnerProduct"): a fully connected layer over each image of the
// bottom (K = height x width x channel values in NHWC order), through the matrix product.
// A float bottom with a nonzero fraction length is scaled to real values in place first.
#ifndef ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_
#define ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_

#include <memory>

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layer.h"

namespace nexel {

class InnerProductLayer : public SingleTopLayer {
 public:
  InnerProductLayer();
  ~InnerProductLayer() override;
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void SetScratch(uint8_t* scratch) override;
  void CheckParams() override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;

 private:
  std::unique_ptr<Blob> weight_blob_;
  std::unique_ptr<Blob> bias_blob_;
  int32_t num_kernel_ = 0;
  bool bias_term_ = false, relu_term_ = false;
  int32_t weight_type_ = 0, weight_fl_ = 0, bias_type_ = 0, bias_fl_ = 0;
  int32_t top_type_ = 0, top_fl_ = 0;
  int32_t declared_weight_type_ = 0, declared_bias_type_ = 0, declared_top_type_ = 0;
  int32_t bottom_type_ = 0;
  std::unique_ptr<Gemm> gemm_;
  // The weights packed for the AVX2 kernel, when the processor has it.
  AlignedBuffer packed_weights_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_
