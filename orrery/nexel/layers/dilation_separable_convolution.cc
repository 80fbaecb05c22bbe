#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

int DilationSeparableConvolutionLayer::Forward() {
  if (core_.bottom_type_ != 4) {
    Print("DilationLayer: not implemented");
    return 0;
  }
  if (core_.top_blob_->Data() && core_.bottom_blob_->Data())
    core_.ForwardGeneral();
  return 0;
}

void DilationSeparableConvolutionLayer::CheckParams() {
  const DepthwiseCore& c = core_;
  auto typed = [](int32_t t) { return t == 1 || t == 2 || t == 4; };
  const bool ok = c.num_kernel_ != 0 && c.kernel_h_ != 0 && c.kernel_h_ == c.kernel_w_ &&
                  c.stride_h_ != 0 && c.stride_h_ == c.stride_w_ && c.pad_top_ == c.pad_left_ &&
                  typed(c.bias_type_) && typed(c.weight_type_) && typed(c.top_type_) &&
                  typed(c.bottom_type_) && c.weight_type_ == c.top_type_ &&
                  c.top_type_ == c.bottom_type_ && c.dilation_h_ == c.dilation_w_ &&
                  c.dilation_h_ != 0 && !layer_name_.empty() && !c.bottom_blob_name_.empty() &&
                  !c.top_blob_name_.empty();
  if (ok)
    return;
  Print("%s parameters error.", layer_name_.c_str());
  Print(
      "num_kernel = %d, kernel = %d, stride = %d, pad = %d, bias = %d, weight = %d, top = %d, "
      "bottom = %d",
      c.num_kernel_, c.kernel_h_, c.stride_h_, c.pad_top_, c.bias_type_, c.weight_type_,
      c.top_type_, c.bottom_type_);
}

}  // namespace nexel
