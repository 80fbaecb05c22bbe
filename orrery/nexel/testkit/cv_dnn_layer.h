// One OpenCV dnn layer run over channel-last (NHWC) inputs, and a network of the engine run
// over the same inputs: the two sides of the tests that use OpenCV's dnn module as an
// independent oracle for layers other than the convolutions.
#ifndef ORRERY_NEXEL_TESTKIT_CV_DNN_LAYER_H_
#define ORRERY_NEXEL_TESTKIT_CV_DNN_LAYER_H_

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace testkit {

// n values drawn uniformly from [low, high).
std::vector<float> UniformFloats(size_t n, float low, float high, std::mt19937* gen);

// A 1 x v.size() float matrix holding v (a parameter blob of a dnn layer).
cv::Mat RowMat(const std::vector<float>& v);

// NHWC floats of num images as an NCHW blob.
cv::Mat NhwcToNchw(const std::vector<float>& in, int num, int h, int w, int c);

// A dnn network of one layer of the given type named "l" whose inputs are named "in0",
// "in1", ... (returned in *names), on the plain CPU backend.
cv::dnn::Net DnnLayerNet(cv::dnn::LayerParams lp,
                         const std::string& type,
                         size_t inputs,
                         std::vector<cv::String>* names);

// Runs one dnn layer of the given type over NHWC inputs (each num x h x w x channels[i])
// and returns its output in NHWC order; a two-dimensional output (num x c) counts as
// num x 1 x 1 x c.
std::vector<float> RunDnnLayer(cv::dnn::LayerParams lp,
                               const std::string& type,
                               const std::vector<std::vector<float>>& ins,
                               const std::vector<int>& channels,
                               int num,
                               int h,
                               int w);

// Loads the network into the engine keeping top readable, writes the float inputs in
// order (to "data", or to the names given), runs Forward and returns the whole top.
// Empty when the engine refuses the network or the run fails.
std::vector<float> RunEngineFloat(const NetBuilder& net,
                                  const std::string& top,
                                  const std::vector<std::vector<float>>& ins,
                                  const std::vector<std::string>& input_names = {"data"});

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_CV_DNN_LAYER_H_
