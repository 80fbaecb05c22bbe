/*
 * Reads the kernel window's fields, derives the top's shape from them and reports invalid windows.
 * ParseWindow always fills all four paddings, so ShapeWindowTop needs no knowledge of the line's
 * form. The strides must be nonzero before shaping, because it divides by them.
 */
#include "orrery/nexel/layers/window_layer.h"

#include "orrery/nexel/log.h"

namespace nexel {

void WindowLayer::ParseWindow(LineFields* fields, WindowLine kind) {
  fields->Int(&num_kernel_);
  fields->Int(&kernel_h_);
  fields->Int(&kernel_w_);
  // Fields are read by position, so the dilation has to be taken between the kernel and the
  // strides.
  if (kind == WindowLine::kDilated) {
    fields->Int(&dilation_h_);
    fields->Int(&dilation_w_);
  }
  fields->Int(&stride_h_);
  fields->Int(&stride_w_);
  if (kind == WindowLine::kFourPads) {
    fields->Int(&pad_top_);
    fields->Int(&pad_bottom_);
    fields->Int(&pad_left_);
    fields->Int(&pad_right_);
  } else {
    fields->Int(&pad_top_);
    fields->Int(&pad_left_);
    pad_bottom_ = pad_top_;
    pad_right_ = pad_left_;
  }
}

int WindowLayer::ShapeWindowTop(StorePtr store, int64_t ext_h, int64_t ext_w) {
  const int64_t span_h = int64_t{pad_top_} + pad_bottom_ + bottom_blob_->Height() - ext_h;
  const int64_t span_w = int64_t{pad_left_} + pad_right_ + bottom_blob_->Width() - ext_w;
  // Tested before dividing, because integer division truncates toward zero: a span of -1 with
  // stride 2 would still give one output.
  if (span_h < 0 || span_w < 0)
    return Reject("kernel no larger than the padded bottom");
  // A bottom of 7 with pads 1 and 1, a window of 3 and stride 2 has span 6 and gives 4 outputs.
  const int64_t out_h = span_h / stride_h_ + 1;
  const int64_t out_w = span_w / stride_w_ + 1;
  // Sized at 4 bytes per element whatever top_type_ is.
  if (!ShapeFits(bottom_blob_->Num(), out_h, out_w, num_kernel_, 4))
    return Reject("top fits in memory");
  top_blob_->SetShape(bottom_blob_->Num(), static_cast<int32_t>(out_h), static_cast<int32_t>(out_w),
                      num_kernel_, top_type_, top_fl_);
  (*store)->RegisterBlob(top_blob_name_ + "_output", top_blob_.get());
  return 0;
}

const char* WindowLayer::FailedWindow(bool square, bool small_pads) const {
  // kernel_w_ and stride_w_ are checked only through equality with the height fields, so without
  // `square` a zero there passes.
  return FirstFailedCondition({
      {num_kernel_ != 0, "num_kernel_ != 0"},
      {kernel_h_ != 0, "kernel_h_ != 0"},
      {!square || kernel_h_ == kernel_w_, "kernel_h_ == kernel_w_"},
      {stride_h_ != 0, "stride_h_ != 0"},
      {!square || stride_h_ == stride_w_, "stride_h_ == stride_w_"},
      {!small_pads || pad_top_ == 0 || pad_top_ == 1 || pad_top_ == 2,
       "pad_h_ == 0 || pad_h_ == 1 || pad_h_ == 2"},
      {!small_pads || pad_top_ == pad_left_, "pad_h_ == pad_w_"},
  });
}

void WindowLayer::PrintWindowValues(bool with_pad) const {
  if (with_pad) {
    Print(
        "num_kernel = %d, kernel = %d, stride = %d, pad = %d, bias = %d, weight = %d, top = %d, "
        "bottom = %d",
        num_kernel_, kernel_h_, stride_h_, pad_top_, bias_type_, weight_type_, top_type_,
        bottom_type_);
  } else {
    Print(
        "num_kernel = %d, kernel = %d, stride = %d, bias = %d, weight = %d, top = %d, "
        "bottom = %d",
        num_kernel_, kernel_h_, stride_h_, bias_type_, weight_type_, top_type_, bottom_type_);
  }
}

}  // namespace nexel
