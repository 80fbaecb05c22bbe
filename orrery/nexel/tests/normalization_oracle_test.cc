// BatchNormalization and L2 Normalization checked against OpenCV's dnn module, built layer
// by layer in code (NCHW there, NHWC here).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

// Each test sends one random NHWC input through the engine and through a one-layer OpenCV net,
// then compares the results element by element. RunEngine loads the description and weight stream
// of a NetBuilder into a Thrustor, while RunDnn transposes to NCHW and back so that both results
// share one index. Both sides get the same parameters, but in a different order and with epsilon
// in a different form. The seeds are fixed, so the order of the draws is part of the test data.
std::vector<float> Uniform(size_t n, float low, float high, std::mt19937* gen) {
  std::uniform_real_distribution<float> d(low, high);
  std::vector<float> out(n);
  for (float& v : out)
    v = d(*gen);
  return out;
}

// The values are copied, so the matrix owns its data and does not depend on the life of v.
cv::Mat Row(const std::vector<float>& v) {
  cv::Mat m(1, static_cast<int>(v.size()), CV_32F);
  std::memcpy(m.ptr<float>(), v.data(), v.size() * sizeof(float));
  return m;
}

// Runs one dnn layer over an NHWC input of a single item and returns its NHWC output.
std::vector<float> RunDnn(cv::dnn::LayerParams lp,
                          const std::string& type,
                          const std::vector<float>& in,
                          int h,
                          int w,
                          int c) {
  cv::dnn::Net net;
  lp.name = "l";
  lp.type = type;
  // The net is still empty, so the layer is attached directly to the net's input, which setInput
  // fills without needing a name.
  net.addLayerToPrev(lp.name, lp.type, lp);
  // Backend and target are pinned so that OpenCV's own CPU code gives the answer, even in a build
  // that prefers another backend.
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  int shape[] = {1, c, h, w};
  cv::Mat blob(4, shape, CV_32F);
  float* bd = blob.ptr<float>();
  // NHWC to NCHW. With h 4, w 6 and c 16, the value at y 1, x 2, channel 3 moves from index
  // (1*6+2)*16+3 = 131 to (3*4+1)*6+2 = 80.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        bd[(k * h + y) * w + x] = in[(y * w + x) * c + k];
  net.setInput(blob);
  cv::Mat out = net.forward();
  const float* od = out.ptr<float>();
  // Sized by the input, so this helper fits only layers that keep the shape, as both
  // normalisations do.
  std::vector<float> result(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        result[(y * w + x) * c + k] = od[(k * h + y) * w + x];
  return result;
}

std::vector<float> RunEngine(const testkit::NetBuilder& net,
                             const std::string& top,
                             const std::vector<float>& in) {
  Thrustor t;
  const std::vector<uint8_t> weights = net.Weights();
  // The L2 network has no weights, and data() of an empty vector may be null. Init then gets the
  // address of this byte with a size of 0.
  static const uint8_t kEmpty = 0;
  EXPECT_EQ(
      t.Init(net.Description(), weights.empty() ? &kEmpty : weights.data(), weights.size(), {top}),
      0);
  // Init has to come first, as the blobs are looked up in the loaded network; the input is then
  // written through the view before Forward runs.
  BlobView view = t.GetOutput("data");
  std::memcpy(view.data, in.data(), in.size() * sizeof(float));
  EXPECT_EQ(t.Forward(), 0);
  BlobView out = t.GetOutput(top);
  const float* p = static_cast<const float*>(out.data);
  // Copies the values out while the local Thrustor still exists, with the count taken from the
  // input because the shape does not change.
  return std::vector<float>(p, p + in.size());
}

TEST(NormalizationOracleTest, BatchNormalizationAgrees) {
  struct Case {
    const char* name;
    int h, w, c;
    bool affine;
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
    // The exponent goes into the line as it is, followed by the affine flag, a relu flag of 0 and
    // five type pairs.
    net.AddLine("BatchNormalization b1 " + std::to_string(c.eps) + (c.affine ? " 1" : " 0") +
                " 0 4 0 4 0 4 0 4 0 4 0 data b1");
    // The stream carries no names, so this order has to match the reader: gamma, beta, mean,
    // variance, with the first two left out when not affine.
    if (c.affine) {
      net.AddRawArray(4, std::vector<double>(gamma.begin(), gamma.end()));
      net.AddRawArray(4, std::vector<double>(beta.begin(), beta.end()));
    }
    net.AddRawArray(4, std::vector<double>(mean.begin(), mean.end()));
    net.AddRawArray(4, std::vector<double>(var.begin(), var.end()));
    const std::vector<float> input = Uniform(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = RunEngine(net, "b1", input);

    cv::dnn::LayerParams lp;
    // The exponent becomes a value here: -3 gives 0.001.
    lp.set("eps", static_cast<float>(std::pow(10.0, c.eps)));
    lp.set("has_weight", c.affine);
    lp.set("has_bias", c.affine);
    // OpenCV's order puts mean and variance before the scale and shift, unlike the stream above.
    lp.blobs = {Row(mean), Row(var)};
    if (c.affine) {
      lp.blobs.push_back(Row(gamma));
      lp.blobs.push_back(Row(beta));
    }
    const std::vector<float> want = RunDnn(lp, "BatchNorm", input, c.h, c.w, c.c);
    for (size_t i = 0; i < want.size(); ++i) {
      // The channel is the fastest index, so the remainder picks the parameters of this element.
      const int k = static_cast<int>(i % c.c);
      const double g = c.affine ? gamma[k] : 1.0;
      const double b = c.affine ? beta[k] : 0.0;
      // Bounds the terms before the mean is subtracted. Rounding error grows with them and not
      // with the result, which can be close to zero when the input is near the mean. The plain
      // case uses a scale of 1 and a shift of 0.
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
    // Zero matches the engine, which adds nothing to the length before dividing.
    lp.set("eps", 0.0f);
    lp.set("across_spatial", false);
    const std::vector<float> want = RunDnn(lp, "Normalize", input, c.h, c.w, c.c);
    // A relative tolerance is enough, as one division per component causes no cancellation; the
    // constant part serves values near zero.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 2e-5 * std::fabs(want[i]) + 1e-6) << c.name << " element " << i;
  }
}

}  // namespace
}  // namespace nexel
