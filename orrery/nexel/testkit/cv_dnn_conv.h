// A float convolution built directly in OpenCV's dnn module, NHWC in and out: the
// independent oracle of the tests and the peer of the benchmark.
#ifndef ORRERY_NEXEL_TESTKIT_CV_DNN_CONV_H_
#define ORRERY_NEXEL_TESTKIT_CV_DNN_CONV_H_

#include <memory>
#include <vector>

#include "orrery/nexel/testkit/reference.h"

namespace nexel {
namespace testkit {

class CvDnnConv {
 public:
  // p.weights in (m, kh, kw, c) order as the engine reads them, or tap-major (t x C + c)
  // for a per-channel convolution (depthwise, with p.dh, p.dw as dilation); bias optional.
  // A per-channel convolution runs as a full convolution with block-diagonal kernels (the
  // oracle, right on every shape), or with grouped set as dnn's grouped convolution (the
  // benchmark's peer).
  CvDnnConv(const RefConvParams& p,
            int32_t channels,
            bool bias,
            bool depthwise = false,
            bool grouped = false);
  ~CvDnnConv();
  // in: n x h x w x c floats; returns the top in NHWC order with its shape.
  std::vector<float> Run(const std::vector<float>& in,
                         int32_t n,
                         int32_t h,
                         int32_t w,
                         int32_t* out_h,
                         int32_t* out_w);
  // For timing: converts the input once, then Forward runs only the dnn network.
  void SetInput(const std::vector<float>& in, int32_t n, int32_t h, int32_t w);
  void Forward();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int32_t channels_;
  int32_t m_;
};

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_CV_DNN_CONV_H_
