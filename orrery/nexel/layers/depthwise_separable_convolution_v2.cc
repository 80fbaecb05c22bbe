#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

int DepthwiseV2Layer::Forward() {
  // Other bottom types leave the top as it is, without a message.
  if (core_.bottom_type_ == 4 && core_.top_blob_->Data() && core_.bottom_blob_->Data())
    core_.ForwardGeneral();
  return 0;
}

void DepthwiseV2Layer::CheckParams() {
  const DepthwiseCore& c = core_;
  const char* failed = nullptr;
  if (c.num_kernel_ == 0)
    failed = "num_kernel_ != 0";
  else if (c.kernel_h_ == 0)
    failed = "kernel_h_ != 0";
  else if (c.stride_h_ == 0)
    failed = "stride_h_ != 0";
  else if (c.bias_type_ != 4)
    failed = "bias_type_ == 4";
  else if (c.weight_type_ != 4)
    failed = "weight_type_ == 4";
  else if (c.top_type_ != 4)
    failed = "top_type_ == 4";
  else if (c.bottom_type_ != 4)
    failed = "bottom_type_ == 4";
  else if (layer_name_.empty())
    failed = "layer_name_.size() != 0";
  else if (c.bottom_blob_name_.empty())
    failed = "bottom_blob_name_.size() != 0";
  else if (c.top_blob_name_.empty())
    failed = "top_blob_name_.size() != 0";
  if (failed)
    Print("%s parameters error in %s", layer_name_.c_str(), failed);
}

}  // namespace nexel
