// InnerProduct, Softmax, Sigmoid and Tanh over float inputs checked against OpenCV's dnn
// module (NCHW there, NHWC here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace {

// Computes each case three times: by the engine with this processor's kernels, by the engine with
// the baseline kernels, and by dnn. Both engine results are held to the same tolerance against
// dnn, so a fault in one kernel set shows up under its own label.
TEST(ActivationOracleTest, InnerProductAgrees) {
  struct Case {
    const char* name;
    int n, h, w, c, outputs;
    bool bias, relu;
  } cases[] = {
      {"vector of 64 to 10", 1, 1, 1, 64, 10, true, false},
      {"3x4x5 bottom flattened in channel-last order", 1, 3, 4, 5, 7, true, false},
      {"relu without bias", 1, 2, 3, 8, 12, false, true},
      {"two images, relu with bias", 2, 4, 2, 6, 9, true, true},
      {"vector of 37 to 100: four blocks of 16 at once, then whole and partial ones", 1, 1, 1, 37,
       100, true, true},
      {"vector of 64 to 36: direct kernel on the baseline", 1, 1, 1, 64, 36, true, false},
  };
  std::mt19937 gen(11);
  for (const Case& c : cases) {
    const int k = c.h * c.w * c.c;
    const std::vector<float> weights =
        testkit::UniformFloats(static_cast<size_t>(c.outputs) * k, -1, 1, &gen);
    const std::vector<float> bias = testkit::UniformFloats(c.outputs, -1, 1, &gen);
    const std::vector<float> input =
        testkit::UniformFloats(static_cast<size_t>(c.n) * k, -2, 2, &gen);
    testkit::NetBuilder net;
    net.AddInput("data", c.n, c.h, c.w, c.c, 4, 0, 0);
    testkit::ConvSpec s;
    s.keyword = "InnerProduct";
    s.name = "fc";
    s.bottom = "data";
    s.num_kernel = c.outputs;
    s.bias = c.bias;
    s.relu = c.relu;
    s.weights.assign(weights.begin(), weights.end());
    // The bias vector is drawn for every case, which keeps the random sequence independent of the
    // flag; without a bias the spec gets zeros of the right length.
    s.bias_values.assign(c.outputs, 0.0);
    if (c.bias)
      s.bias_values.assign(bias.begin(), bias.end());
    net.AddConv(s);
    // With the kernels for this processor and with the baseline ones.
    const std::vector<float> fast = testkit::RunEngineFloat(net, "fc", {input});
    // The limit is lifted again before the first ASSERT. A failing ASSERT returns from the test at
    // once, and would otherwise leave the baseline setting on for whatever runs next.
    LimitKernelsToBaseline(true);
    const std::vector<float> base = testkit::RunEngineFloat(net, "fc", {input});
    LimitKernelsToBaseline(false);
    ASSERT_EQ(fast.size(), static_cast<size_t>(c.n) * c.outputs) << c.name;
    ASSERT_EQ(base.size(), fast.size()) << c.name;

    // dnn flattens NCHW: its weight rows take the engine's (y, x, channel) columns in
    // (channel, y, x) order.
    cv::Mat dnn_weights(c.outputs, k, CV_32F);
    // For the 3x4x5 case, the weight at y = 1, x = 2, channel 3 sits in engine column (1 * 4 + 2)
    // * 5 + 3 = 33 and moves to dnn column (3 * 3 + 1) * 4 + 2 = 42. Where height and width are
    // both 1, the two orders coincide.
    for (int o = 0; o < c.outputs; ++o)
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          for (int ch = 0; ch < c.c; ++ch)
            dnn_weights.at<float>(o, (ch * c.h + y) * c.w + x) =
                weights[static_cast<size_t>(o) * k + (y * c.w + x) * c.c + ch];
    cv::dnn::LayerParams lp;
    lp.set("num_output", c.outputs);
    lp.set("bias_term", c.bias);
    // Axis 1 keeps the image dimension apart and flattens the rest, so two images give two rows of
    // outputs.
    lp.set("axis", 1);
    lp.blobs.push_back(dnn_weights);
    if (c.bias)
      lp.blobs.push_back(testkit::RowMat(bias));
    std::vector<float> want =
        testkit::RunDnnLayer(lp, "InnerProduct", {input}, {c.c}, c.n, c.h, c.w);
    ASSERT_EQ(want.size(), fast.size()) << c.name;
    // The dnn layer is purely linear, so the engine's built-in relu is applied to the expected
    // values here.
    if (c.relu)
      for (float& v : want)
        v = std::max(v, 0.0f);
    for (int m = 0; m < c.n; ++m) {
      for (int o = 0; o < c.outputs; ++o) {
        // Rounding error grows with the size of the summed terms, not with the result, which may
        // cancel to almost nothing. The tolerance is therefore scaled by the sum of absolute
        // products plus the bias: at a magnitude of 50 it allows about 0.001. Input and weights
        // are both indexed in the engine's channel-last order here.
        double mag = c.bias ? std::fabs(bias[o]) : 0.0;
        for (int i = 0; i < k; ++i)
          mag += std::fabs(input[static_cast<size_t>(m) * k + i] *
                           weights[static_cast<size_t>(o) * k + i]);
        const size_t at = static_cast<size_t>(m) * c.outputs + o;
        for (const std::vector<float>* got : {&fast, &base})
          ASSERT_LE(std::fabs((*got)[at] - want[at]), 2e-5 * mag + 1e-6)
              << c.name << (got == &base ? " (baseline)" : "") << " image " << m << " output " << o
              << ": " << (*got)[at] << " vs " << want[at];
      }
    }
  }
}

// One description line per case is run over a single random input and compared index by index, so
// dnn's result has to come back in the engine's channel-last order.
TEST(ActivationOracleTest, SoftmaxSigmoidTanhAgree) {
  struct Case {
    const char* name;
    const char* line;  // the layer, named "y", over "data"
    const char* dnn_type;
    int n, h, w, c;
    float range;  // inputs drawn from [-range, range)
  } cases[] = {
      {"softmax over 10 channels, two images, large inputs", "Softmax y data y", "Softmax", 2, 3, 4,
       10, 40.0f},
      {"softmax over 1000 channels", "Softmax y data y", "Softmax", 1, 1, 1, 1000, 8.0f},
      {"softmax over 12 channels at 110 positions, several blocks", "Softmax y data y", "Softmax",
       1, 10, 11, 12, 20.0f},
      {"softmax over 7 channels, a tail in every position", "Softmax y data y", "Softmax", 1, 3, 5,
       7, 10.0f},
      {"softmax over 513 channels", "Softmax y data y", "Softmax", 1, 1, 2, 513, 8.0f},
      {"softmax over two channels", "Softmax y data y", "Softmax", 1, 5, 3, 2, 6.0f},
      {"sigmoid", "Sigmoid y data y 4 0", "Sigmoid", 1, 5, 7, 6, 12.0f},
      {"sigmoid of an image pair", "Sigmoid y data y 4 0", "Sigmoid", 2, 2, 3, 4, 3.0f},
      {"tanh", "Tanh y data y 0", "TanH", 1, 4, 6, 5, 6.0f},
      {"tanh of small inputs", "Tanh y data y 0", "TanH", 1, 3, 3, 8, 0.01f},
      {"tanh of 3 x 5 x 7 values, a tail after the vectors", "Tanh y data y 0", "TanH", 1, 3, 5, 7,
       4.0f},
  };
  std::mt19937 gen(12);
  for (const Case& c : cases) {
    const std::vector<float> input =
        testkit::UniformFloats(static_cast<size_t>(c.n) * c.h * c.w * c.c, -c.range, c.range, &gen);
    testkit::NetBuilder net;
    net.AddInput("data", c.n, c.h, c.w, c.c, 4, 0, 0);
    net.AddLine(c.line);
    const std::vector<float> got = testkit::RunEngineFloat(net, "y", {input});
    cv::dnn::LayerParams lp;
    // Axis 1 is the channel axis in dnn's NCHW layout, matching the engine's softmax over
    // channels. Sigmoid and TanH work on single elements and take no axis.
    if (std::string(c.dnn_type) == "Softmax")
      lp.set("axis", 1);
    const std::vector<float> want =
        testkit::RunDnnLayer(lp, c.dnn_type, {input}, {c.c}, c.n, c.h, c.w);
    ASSERT_EQ(got.size(), input.size()) << c.name;
    ASSERT_EQ(want.size(), input.size()) << c.name;
    // The relative part governs values near 1, allowing about 2e-5. The constant 1e-6 takes over
    // for tiny ones, such as the softmax outputs of inputs up to 40 apart from zero, where a
    // purely relative bound would demand far more than float arithmetic delivers.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_LE(std::fabs(got[i] - want[i]), 2e-5 * std::fabs(want[i]) + 1e-6)
          << c.name << " element " << i << ": " << got[i] << " vs " << want[i];
  }
}

}  // namespace
}  // namespace nexel
