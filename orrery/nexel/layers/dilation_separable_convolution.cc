#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

int DilationSeparableConvolutionLayer::Forward() {
  if (bottom_type_ != 4) {
    Print("DilationLayer: not implemented");
    return 0;
  }
  if (top_blob_->Data() && bottom_blob_->Data())
    ForwardGeneral();
  return 0;
}

void DilationSeparableConvolutionLayer::CheckParams() {
  auto typed = [](int32_t t) { return t == 1 || t == 2 || t == 4; };
  const bool ok = num_kernel_ != 0 && kernel_h_ != 0 && kernel_h_ == kernel_w_ && stride_h_ != 0 &&
                  stride_h_ == stride_w_ && pad_top_ == pad_left_ && typed(bias_type_) &&
                  typed(weight_type_) && typed(top_type_) && typed(bottom_type_) &&
                  weight_type_ == top_type_ && top_type_ == bottom_type_ &&
                  dilation_h_ == dilation_w_ && dilation_h_ != 0 && !layer_name_.empty() &&
                  !bottom_blob_name_.empty() && !top_blob_name_.empty();
  if (ok)
    return;
  Print("%s parameters error.", layer_name_.c_str());
  Print(
      "num_kernel = %d, kernel = %d, stride = %d, pad = %d, bias = %d, weight = %d, top = %d, "
      "bottom = %d",
      num_kernel_, kernel_h_, stride_h_, pad_top_, bias_type_, weight_type_, top_type_,
      bottom_type_);
}

}  // namespace nexel
