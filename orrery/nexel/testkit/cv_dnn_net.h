// A whole float network of the engine rebuilt in OpenCV's dnn module from its description
// and weight stream: the peer of the benchmark's network rows, and checked against the
// engine by the oracle tests. Covers what the project's float test networks use: one
// float input image, Convolution and ConvolutionFloat, DepthwiseSeparableConvolution,
// Eltwise (sum), Pooling (MAX, AVE), Concat, InnerProduct and Softmax, with float arrays in
// a stream without a mode line.
#ifndef ORRERY_NEXEL_TESTKIT_CV_DNN_NET_H_
#define ORRERY_NEXEL_TESTKIT_CV_DNN_NET_H_

#include <opencv2/dnn.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nexel {
namespace testkit {

struct DnnNet {
  cv::dnn::Net net;
  std::string input;        // the input's name
  int h = 0, w = 0, c = 0;  // the input's shape
};

// Builds the network; false with *error set when the description holds something it does
// not cover or the stream is short. Depthwise layers become grouped convolutions.
bool DnnNetFromDescription(const std::string& description,
                           const std::vector<uint8_t>& weights,
                           DnnNet* out,
                           std::string* error);

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_CV_DNN_NET_H_
