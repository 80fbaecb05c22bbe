/*
 * Runs the dilated per-channel convolution on float bottoms and reports parameters outside its
 * limits; loading, shaping and geometry come from the base class.
 */
#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

int DilationSeparableConvolutionLayer::Forward() {
  if (bottom_type_ != 4) {
    Print("DilationLayer: not implemented");
    return 0;
  }
  // There is no square-kernel test because FitsSquareKernel is false for kDilation.
  if (top_blob_->Data() && bottom_blob_->Data())
    ForwardGeneral();
  return 0;
}

void DilationSeparableConvolutionLayer::CheckParams() {
  const char* failed = FailedWindow(/*square=*/true, /*small_pads=*/false);
  if (!failed) {
    // Reached only when the window conditions hold, so an earlier failure is kept.
    failed = FirstFailedCondition({
        {pad_top_ == pad_left_, "pad_h_ == pad_w_"},
        {dilation_h_ == dilation_w_, "dilation_h_ == dilation_w_"},
        {dilation_h_ != 0, "dilation_h_ != 0"},
    });
  }
  if (!failed)
    failed = FailedTypesAndNames(TypeRule::kTypedBias);
  if (!failed)
    return;
  // This family's message names no condition.
  Print("%s parameters error.", layer_name_.c_str());
  PrintWindowValues(/*with_pad=*/true);
}

}  // namespace nexel
