// BatchNormalization, L2 Normalization, Concat and Shuffle checked against OpenCV's dnn
// module, built layer by layer in code (NCHW there, NHWC here).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace {

// Short names for the shared oracle helpers (single item, "data" as the only input).
std::vector<float> Uniform(size_t n, float low, float high, std::mt19937* gen) {
  return testkit::UniformFloats(n, low, high, gen);
}

// The OpenCV layers below take their per-channel parameters as matrices of one row, one column per
// channel.
cv::Mat Row(const std::vector<float>& v) {
  return testkit::RowMat(v);
}

// Input i has channels[i] channels, and all inputs share h and w; the literal 1 passed on is the
// batch size.
std::vector<float> RunDnnInputs(cv::dnn::LayerParams lp,
                                const std::string& type,
                                const std::vector<std::vector<float>>& ins,
                                const std::vector<int>& channels,
                                int h,
                                int w) {
  return testkit::RunDnnLayer(lp, type, ins, channels, 1, h, w);
}

std::vector<float> RunDnn(cv::dnn::LayerParams lp,
                          const std::string& type,
                          const std::vector<float>& in,
                          int h,
                          int w,
                          int c) {
  return testkit::RunDnnLayer(lp, type, {in}, {c}, 1, h, w);
}

std::vector<float> RunEngine(const testkit::NetBuilder& net,
                             const std::string& top,
                             const std::vector<std::vector<float>>& ins,
                             const std::vector<std::string>& input_names = {"data"}) {
  std::vector<float> out = testkit::RunEngineFloat(net, top, ins, input_names);
  // An EXPECT, because gtest's ASSERT macros need a function returning void and this one returns
  // the values.
  EXPECT_FALSE(out.empty()) << "the engine did not run " << top;
  return out;
}

std::vector<float> RunEngine(const testkit::NetBuilder& net,
                             const std::string& top,
                             const std::vector<float>& in) {
  // The vector type is spelled out so that the call reaches the overload above; a bare {in} could
  // select this one again and recurse.
  return RunEngine(net, top, std::vector<std::vector<float>>{in});
}

TEST(NormalizationOracleTest, BatchNormalizationAgrees) {
  struct Case {
    const char* name;
    int h, w, c;
    bool affine;
    // A power of ten for the engine's line, so -5 stands for an epsilon of 1e-5.
    int eps;
  } cases[] = {
      {"affine over 16 channels", 5, 7, 16, true, -5},
      {"plain over 3 channels", 4, 3, 3, false, -3},
  };
  std::mt19937 gen(3);
  for (const Case& c : cases) {
    const std::vector<float> gamma = Uniform(c.c, 0.5f, 2.0f, &gen);
    const std::vector<float> beta = Uniform(c.c, -1.0f, 1.0f, &gen);
    const std::vector<float> mean = Uniform(c.c, -0.5f, 0.5f, &gen);
    const std::vector<float> var = Uniform(c.c, 0.1f, 2.0f, &gen);
    testkit::NetBuilder net;
    net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
    // After the name come the epsilon exponent, the affine flag and a relu flag of 0, then five
    // pairs for mean, variance, gamma, beta and top. Type 4 is float.
    net.AddLine("BatchNormalization b1 " + std::to_string(c.eps) + (c.affine ? " 1" : " 0") +
                " 0 4 0 4 0 4 0 4 0 4 0 data b1");
    // The weight stream is read in order: gamma and beta only when affine, then mean and variance.
    // All arrays have c values, so a swapped pair would still load and show up only as wrong
    // results.
    if (c.affine) {
      net.AddRawArray(4, std::vector<double>(gamma.begin(), gamma.end()));
      net.AddRawArray(4, std::vector<double>(beta.begin(), beta.end()));
    }
    net.AddRawArray(4, std::vector<double>(mean.begin(), mean.end()));
    net.AddRawArray(4, std::vector<double>(var.begin(), var.end()));
    const std::vector<float> input = Uniform(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = RunEngine(net, "b1", input);

    cv::dnn::LayerParams lp;
    // OpenCV wants the epsilon itself, not the exponent the engine reads.
    lp.set("eps", static_cast<float>(std::pow(10.0, c.eps)));
    lp.set("has_weight", c.affine);
    lp.set("has_bias", c.affine);
    // The BatchNorm layer finds its blobs by position, mean and variance first, then weight and
    // bias. This is not the order of the engine's stream.
    lp.blobs = {Row(mean), Row(var)};
    if (c.affine) {
      lp.blobs.push_back(Row(gamma));
      lp.blobs.push_back(Row(beta));
    }
    const std::vector<float> want = RunDnn(lp, "BatchNorm", input, c.h, c.w, c.c);
    for (size_t i = 0; i < want.size(); ++i) {
      // Channels vary fastest in NHWC, so with 16 channels element 35 belongs to channel 3.
      const int k = static_cast<int>(i % c.c);
      const double g = c.affine ? gamma[k] : 1.0;
      const double b = c.affine ? beta[k] : 0.0;
      // The tolerance follows the size of the terms before they cancel. With input and mean both
      // 0.5, gamma 1, variance 1 and beta 0 the result is 0, yet mag is 1 and a difference of
      // 2.1e-5 passes; a tolerance relative to the result would leave almost nothing.
      const double mag =
          (std::fabs(input[i]) + std::fabs(mean[k])) * std::fabs(g) / std::sqrt(var[k]) +
          std::fabs(b);
      ASSERT_LE(std::fabs(got[i] - want[i]), 2e-5 * mag + 1e-6)
          << c.name << " element " << i << ": " << got[i] << " vs " << want[i];
    }
  }
}

TEST(NormalizationOracleTest, L2NormalizationAgrees) {
  struct Case {
    const char* name;
    int h, w, c;
  } cases[] = {
      {"16 channels", 4, 6, 16},
      {"5 channels", 3, 5, 5},
  };
  std::mt19937 gen(4);
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
    net.AddLine("Normalization n1 data n1 4 0");
    const std::vector<float> input = Uniform(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = RunEngine(net, "n1", input);
    cv::dnn::LayerParams lp;
    lp.set("p", 2.0f);
    // The engine divides by the plain length with no epsilon, so OpenCV's is turned off to compare
    // the same formula.
    lp.set("eps", 0.0f);
    // Each pixel is normalised over its own channels; true would use one length for the whole
    // image.
    lp.set("across_spatial", false);
    const std::vector<float> want = RunDnn(lp, "Normalize", input, c.h, c.w, c.c);
    // No component of a unit vector exceeds 1, so the tolerance stays near 2.1e-5 at most, and the
    // constant part covers components close to zero.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 2e-5 * std::fabs(want[i]) + 1e-6) << c.name << " element " << i;
  }
}

TEST(ShapeOracleTest, ConcatAndShuffleAgree) {
  std::mt19937 gen(5);
  {
    // Two inputs of 3 and 5 channels joined along the channels.
    testkit::NetBuilder net;
    net.AddInput("data0", 1, 4, 6, 3, 4, 0, 0);
    net.AddInput("data1", 1, 4, 6, 5, 4, 0, 0);
    // The 2 counts the bottoms that follow. Their order sets the layout: channels 0 to 2 of each
    // pixel come from data0 and 3 to 7 from data1.
    net.AddLine("Concat cat 2 data0 data1 cat 4 0");
    const std::vector<float> a = Uniform(4 * 6 * 3, -1, 1, &gen);
    const std::vector<float> b = Uniform(4 * 6 * 5, -1, 1, &gen);
    const std::vector<float> got = RunEngine(net, "cat", {a, b}, {"data0", "data1"});
    cv::dnn::LayerParams lp;
    // Axis 1 is the channel axis in NCHW, where the helper puts the data.
    lp.set("axis", 1);
    // Joining and shuffling only move values, so the results must be equal bit for bit in value,
    // with no tolerance.
    EXPECT_EQ(got, RunDnnInputs(lp, "Concat", {a, b}, {3, 5}, 4, 6));
  }
  // The 12 channels divide evenly by each group count. With 3 groups of 4, the output takes one
  // channel from each group in turn: 0, 4, 8, 1, 5, 9 and so on.
  for (int group : {2, 3, 4}) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, 3, 5, 12, 4, 0, 0);
    net.AddLine("Shuffle sh 1 " + std::to_string(group) + " data sh");
    const std::vector<float> in = Uniform(3 * 5 * 12, -1, 1, &gen);
    cv::dnn::LayerParams lp;
    lp.set("group", group);
    EXPECT_EQ(RunEngine(net, "sh", in), RunDnn(lp, "ShuffleChannel", in, 3, 5, 12))
        << "group " << group;
  }
}

}  // namespace
}  // namespace nexel
