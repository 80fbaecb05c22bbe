#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

int DepthwiseV2Layer::Forward() {
  // Other bottom types leave the top as it is, without a message.
  if (bottom_type_ != 4 || !top_blob_->Data() || !bottom_blob_->Data())
    return 0;
  if (FitsSquareKernel())
    ForEachImage(kernel_square_);
  else
    ForwardGeneral();
  return 0;
}

void DepthwiseV2Layer::CheckParams() {
  const char* failed = FailedWindow(/*square=*/false, /*small_pads=*/false);
  if (!failed)
    failed = FailedTypesAndNames(TypeRule::kAllFloat);
  if (failed)
    Reject(failed);
}

}  // namespace nexel
