// WindowLayer: the weighted layers that slide a kernel window over the bottom (Convolution
// and its variants, the depthwise family): the window's fields (kernel, stride, four
// paddings, the optional dilation), how the line gives them, the output shape, and the
// window rows of the parameter check.
#ifndef ORRERY_NEXEL_LAYERS_WINDOW_LAYER_H_
#define ORRERY_NEXEL_LAYERS_WINDOW_LAYER_H_

#include <cstdint>

#include "orrery/nexel/layers/weighted_layer.h"

namespace nexel {

class WindowLayer : public WeightedLayer {
 protected:
  // How a line gives the window.
  enum class WindowLine {
    kSymmetric,  // "... stride_h stride_w pad_h pad_w": bottom and right pads as top and left
    kFourPads,   // "... stride_h stride_w pad_top pad_bottom pad_left pad_right"
    kDilated,    // "... dilation_h dilation_w stride_h stride_w pad_h pad_w"
  };

  // Reads "<num_kernel> <kernel_h> <kernel_w>", the dilation when the line has one, the
  // strides and the paddings.
  void ParseWindow(LineFields* fields, WindowLine kind);
  // Shapes the top for a window of ext_h x ext_w over the padded bottom (one output per
  // stride step, num_kernel_ channels, top_type_ and top_fl_) and publishes it as
  // "<top>_output". Nonzero after a message when the window does not fit or the top
  // would not fit in memory.
  int ShapeWindowTop(StorePtr store, int64_t ext_h, int64_t ext_w);
  // The first failed row of: num_kernel_ and kernel_h_ nonzero, a square kernel (when
  // `square`), stride_h_ nonzero, equal strides (when `square`), and (when `small_pads`)
  // a top padding of 0, 1 or 2 equal to the left one. Null when all hold.
  const char* FailedWindow(bool square, bool small_pads) const;
  // Prints "num_kernel = .., kernel = .., stride = .., [pad = .., ]bias = .., weight = ..,
  // top = .., bottom = ..", the values a failed parameter check shows.
  void PrintWindowValues(bool with_pad) const;

  int32_t kernel_h_ = 0, kernel_w_ = 0;
  int32_t stride_h_ = 1, stride_w_ = 1;
  int32_t pad_top_ = 0, pad_bottom_ = 0, pad_left_ = 0, pad_right_ = 0;
  int32_t dilation_h_ = 0, dilation_w_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_WINDOW_LAYER_H_
