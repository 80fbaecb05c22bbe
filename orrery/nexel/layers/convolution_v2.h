// ConvolutionV2Layer ("ConvolutionV2"): float convolution with four independent paddings
// (top, bottom, left, right) and raw float weights whatever the stream's encoding, through
// ConvolutionLayer's shapes and kernels (packed, direct or the matrix product; see
// ConvolveFloat). Its line carries a free word before the layer name.
#ifndef ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_
#define ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_

#include <string>

#include "orrery/nexel/layers/convolution.h"

namespace nexel {

class ConvolutionV2Layer : public ConvolutionLayer {
 public:
  ConvolutionV2Layer();
  ~ConvolutionV2Layer() override;

  int Parse(const std::string& line) override;
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

 private:
  std::string free_word_;
  bool parsed_ = false;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_CONVOLUTION_V2_H_
