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

#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

std::vector<float> Uniform(size_t n, float low, float high, std::mt19937* gen) {
  std::uniform_real_distribution<float> d(low, high);
  std::vector<float> out(n);
  for (float& v : out)
    v = d(*gen);
  return out;
}

cv::Mat Row(const std::vector<float>& v) {
  cv::Mat m(1, static_cast<int>(v.size()), CV_32F);
  std::memcpy(m.ptr<float>(), v.data(), v.size() * sizeof(float));
  return m;
}

cv::Mat ToNchw(const std::vector<float>& in, int h, int w, int c) {
  int shape[] = {1, c, h, w};
  cv::Mat blob(4, shape, CV_32F);
  float* bd = blob.ptr<float>();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        bd[(k * h + y) * w + x] = in[(y * w + x) * c + k];
  return blob;
}

// Runs one dnn layer over NHWC inputs of a single item (each with its channel count) and
// returns its NHWC output.
std::vector<float> RunDnnInputs(cv::dnn::LayerParams lp,
                                const std::string& type,
                                const std::vector<std::vector<float>>& ins,
                                const std::vector<int>& channels,
                                int h,
                                int w) {
  cv::dnn::Net net;
  lp.name = "l";
  lp.type = type;
  std::vector<cv::String> names;
  for (size_t i = 0; i < ins.size(); ++i)
    names.push_back("in" + std::to_string(i));
  net.setInputsNames(names);
  const int id = net.addLayer(lp.name, lp.type, lp);
  for (size_t i = 0; i < ins.size(); ++i)
    net.connect(0, static_cast<int>(i), id, static_cast<int>(i));
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  for (size_t i = 0; i < ins.size(); ++i)
    net.setInput(ToNchw(ins[i], h, w, channels[i]), names[i]);
  cv::Mat out = net.forward(lp.name);
  const int c = out.size[1];
  const float* od = out.ptr<float>();
  std::vector<float> result(static_cast<size_t>(h) * w * c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        result[(y * w + x) * c + k] = od[(k * h + y) * w + x];
  return result;
}

std::vector<float> RunDnn(cv::dnn::LayerParams lp,
                          const std::string& type,
                          const std::vector<float>& in,
                          int h,
                          int w,
                          int c) {
  return RunDnnInputs(lp, type, std::vector<std::vector<float>>{in}, {c}, h, w);
}

// Runs the network with its inputs written in order ("data", or the names given) and
// returns the named top.
std::vector<float> RunEngine(const testkit::NetBuilder& net,
                             const std::string& top,
                             const std::vector<std::vector<float>>& ins,
                             const std::vector<std::string>& input_names = {"data"}) {
  Thrustor t;
  const std::vector<uint8_t> weights = net.Weights();
  static const uint8_t kEmpty = 0;
  EXPECT_EQ(
      t.Init(net.Description(), weights.empty() ? &kEmpty : weights.data(), weights.size(), {top}),
      0);
  for (size_t i = 0; i < ins.size(); ++i) {
    BlobView view = t.GetOutput(input_names[i]);
    std::memcpy(view.data, ins[i].data(), ins[i].size() * sizeof(float));
  }
  EXPECT_EQ(t.Forward(), 0);
  BlobView out = t.GetOutput(top);
  const float* p = static_cast<const float*>(out.data);
  return std::vector<float>(p, p + static_cast<size_t>(out.height) * out.width * out.channel);
}

std::vector<float> RunEngine(const testkit::NetBuilder& net,
                             const std::string& top,
                             const std::vector<float>& in) {
  return RunEngine(net, top, std::vector<std::vector<float>>{in});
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
    net.AddLine("BatchNormalization b1 " + std::to_string(c.eps) + (c.affine ? " 1" : " 0") +
                " 0 4 0 4 0 4 0 4 0 4 0 data b1");
    if (c.affine) {
      net.AddRawArray(4, std::vector<double>(gamma.begin(), gamma.end()));
      net.AddRawArray(4, std::vector<double>(beta.begin(), beta.end()));
    }
    net.AddRawArray(4, std::vector<double>(mean.begin(), mean.end()));
    net.AddRawArray(4, std::vector<double>(var.begin(), var.end()));
    const std::vector<float> input = Uniform(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = RunEngine(net, "b1", input);

    cv::dnn::LayerParams lp;
    lp.set("eps", static_cast<float>(std::pow(10.0, c.eps)));
    lp.set("has_weight", c.affine);
    lp.set("has_bias", c.affine);
    lp.blobs = {Row(mean), Row(var)};
    if (c.affine) {
      lp.blobs.push_back(Row(gamma));
      lp.blobs.push_back(Row(beta));
    }
    const std::vector<float> want = RunDnn(lp, "BatchNorm", input, c.h, c.w, c.c);
    for (size_t i = 0; i < want.size(); ++i) {
      const int k = static_cast<int>(i % c.c);
      const double g = c.affine ? gamma[k] : 1.0;
      const double b = c.affine ? beta[k] : 0.0;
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
    lp.set("eps", 0.0f);
    lp.set("across_spatial", false);
    const std::vector<float> want = RunDnn(lp, "Normalize", input, c.h, c.w, c.c);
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
    net.AddLine("Concat cat 2 data0 data1 cat 4 0");
    const std::vector<float> a = Uniform(4 * 6 * 3, -1, 1, &gen);
    const std::vector<float> b = Uniform(4 * 6 * 5, -1, 1, &gen);
    const std::vector<float> got = RunEngine(net, "cat", {a, b}, {"data0", "data1"});
    cv::dnn::LayerParams lp;
    lp.set("axis", 1);
    EXPECT_EQ(got, RunDnnInputs(lp, "Concat", {a, b}, {3, 5}, 4, 6));
  }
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
