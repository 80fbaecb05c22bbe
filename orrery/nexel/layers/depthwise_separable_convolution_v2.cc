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
  const char* failed = nullptr;
  if (num_kernel_ == 0)
    failed = "num_kernel_ != 0";
  else if (kernel_h_ == 0)
    failed = "kernel_h_ != 0";
  else if (stride_h_ == 0)
    failed = "stride_h_ != 0";
  else if (bias_type_ != 4)
    failed = "bias_type_ == 4";
  else if (weight_type_ != 4)
    failed = "weight_type_ == 4";
  else if (top_type_ != 4)
    failed = "top_type_ == 4";
  else if (bottom_type_ != 4)
    failed = "bottom_type_ == 4";
  else if (layer_name_.empty())
    failed = "layer_name_.size() != 0";
  else if (bottom_blob_name_.empty())
    failed = "bottom_blob_name_.size() != 0";
  else if (top_blob_name_.empty())
    failed = "top_blob_name_.size() != 0";
  if (failed)
    Print("%s parameters error in %s", layer_name_.c_str(), failed);
}

}  // namespace nexel
