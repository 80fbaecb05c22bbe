// InnerProductLayer ("InnerProduct"): a fully connected layer over each image of the
// bottom (K = height x width x channel values in NHWC order), through the matrix product.
// A float bottom with a nonzero fraction length is scaled to real values in place first.
#ifndef ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_
#define ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_

#include <memory>

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layers/weighted_layer.h"

namespace nexel {

class InnerProductLayer : public WeightedLayer {
 public:
  InnerProductLayer();
  ~InnerProductLayer() override;
  int Parse(const std::string& line) override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;
  int Init(StorePtr store) override;
  void SetScratch(uint8_t* scratch) override;
  int Forward() override;
  void CheckParams() override;

 private:
  std::unique_ptr<Gemm> gemm_;
  // The weights packed for the AVX2 kernel, when the processor has it.
  AlignedBuffer packed_weights_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_INNER_PRODUCT_H_
