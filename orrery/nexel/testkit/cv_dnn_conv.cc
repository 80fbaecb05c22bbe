#include "orrery/nexel/testkit/cv_dnn_conv.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "orrery/nexel/testkit/cv_dnn_layer.h"

namespace nexel {
namespace testkit {

struct CvDnnConv::Impl {
  cv::dnn::Net net;
};

CvDnnConv::CvDnnConv(const RefConvParams& p,
                     int32_t channels,
                     bool bias,
                     bool depthwise,
                     bool grouped)
    : impl_(std::make_unique<Impl>()), channels_(channels), m_(p.m) {
  // The dnn convolution takes symmetric padding only; uneven padding goes into a padding
  // layer in front of it.
  const bool even = p.pt == p.pb && p.pl == p.pr;
  if (!even) {
    cv::dnn::LayerParams pad;
    int paddings[] = {0, 0, 0, 0, p.pt, p.pb, p.pl, p.pr};
    pad.set("paddings", cv::dnn::DictValue::arrayInt(paddings, 8));
    impl_->net.addLayerToPrev("pad", "Padding", pad);
  }
  cv::dnn::LayerParams lp;
  lp.set("kernel_h", p.kh);
  lp.set("kernel_w", p.kw);
  lp.set("stride_h", p.sh);
  lp.set("stride_w", p.sw);
  lp.set("pad_h", even ? p.pt : 0);
  lp.set("pad_w", even ? p.pl : 0);
  lp.set("num_output", p.m);
  lp.set("bias_term", bias);
  lp.set("dilation_h", p.dh);
  lp.set("dilation_w", p.dw);
  // A per-channel convolution is dnn's grouped convolution (group = C) only for timing;
  // as an oracle it is a full convolution whose kernels are zero off the diagonal, since
  // OpenCV 4.6's grouped convolution goes wrong on some shapes (a single row of 18 or more
  // columns at 3x3 with padding 1, dilation larger than the padding).
  const bool use_groups = depthwise && grouped;
  const int per_group = use_groups ? 1 : channels;
  if (use_groups)
    lp.set("group", channels);
  int wshape[] = {p.m, per_group, p.kh, p.kw};
  cv::Mat weights(4, wshape, CV_32F);
  auto* wd = weights.ptr<float>();
  for (int m = 0; m < p.m; ++m)
    for (int r = 0; r < p.kh; ++r)
      for (int q = 0; q < p.kw; ++q)
        for (int c = 0; c < per_group; ++c) {
          double v = 0;
          if (!depthwise)
            v = p.weights[((m * p.kh + r) * p.kw + q) * channels + c];
          else if (use_groups || c == m)
            v = p.weights[(r * p.kw + q) * channels + m];
          wd[((m * per_group + c) * p.kh + r) * p.kw + q] = static_cast<float>(v);
        }
  lp.blobs.push_back(weights);
  if (bias) {
    cv::Mat b(1, p.m, CV_32F);
    for (int m = 0; m < p.m; ++m)
      b.at<float>(0, m) = static_cast<float>(p.bias[m]);
    lp.blobs.push_back(b);
  }
  lp.name = "conv";
  lp.type = "Convolution";
  impl_->net.addLayerToPrev(lp.name, lp.type, lp);
  if (p.relu) {
    cv::dnn::LayerParams relu;
    impl_->net.addLayerToPrev("relu", "ReLU", relu);
  }
  impl_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  impl_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

CvDnnConv::~CvDnnConv() = default;

void CvDnnConv::SetInput(const std::vector<float>& in, int32_t n, int32_t h, int32_t w) {
  impl_->net.setInput(NhwcToNchw(in, n, h, w, channels_));
}

void CvDnnConv::Forward() {
  impl_->net.forward();
}

std::vector<float> CvDnnConv::Run(const std::vector<float>& in,
                                  int32_t n,
                                  int32_t h,
                                  int32_t w,
                                  int32_t* out_h,
                                  int32_t* out_w) {
  SetInput(in, n, h, w);
  cv::Mat out = impl_->net.forward();
  *out_h = out.size[2];
  *out_w = out.size[3];
  std::vector<float> result(static_cast<size_t>(n) * *out_h * *out_w * m_);
  const float* od = out.ptr<float>();
  for (int b = 0; b < n; ++b)
    for (int y = 0; y < *out_h; ++y)
      for (int x = 0; x < *out_w; ++x)
        for (int m = 0; m < m_; ++m)
          result[((b * *out_h + y) * *out_w + x) * m_ + m] =
              od[((b * m_ + m) * *out_h + y) * *out_w + x];
  return result;
}

}  // namespace testkit
}  // namespace nexel
