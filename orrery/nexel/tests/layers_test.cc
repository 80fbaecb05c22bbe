#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/reference.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

TEST(LayersSuiteTest, EveryLayerMatchesTheReference) {
  for (uint32_t seed : {2u, 9u}) {
    for (const auto& c : testkit::LayersSuite(seed)) {
      testing::internal::CaptureStdout();
      const std::string failure = testkit::MismatchWithReference(c.net, seed);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(failure, "") << c.name;
    }
  }
}

// Runs one activation over a float input of the given channel values.
std::vector<float> Activate(const std::string& line, const std::vector<float>& in) {
  const int c = static_cast<int>(in.size());
  std::string desc = "1 1 0\ndata 1 1 1 " + std::to_string(c) + " 4 0 0\n" + line + "\n";
  Thrustor t;
  uint8_t none = 0;
  EXPECT_EQ(t.Init(desc, &none, 0, {"a"}), 0) << line;
  std::memcpy(t.GetOutput("data").data, in.data(), in.size() * 4);
  t.Forward();
  const float* out = static_cast<const float*>(t.GetOutput("a").data);
  return out ? std::vector<float>(out, out + c) : std::vector<float>();
}

TEST(ActivationTest, KnownValues) {
  struct Case {
    const char* line;
    std::vector<float> in;
    std::vector<float> want;
    float tolerance;
  } cases[] = {
      {"Softmax a data a", {0.3f, 0.3f}, {0.5f, 0.5f}, 0},
      {"Softmax a data a", {1, 2, 3}, {0.0900306f, 0.2447285f, 0.6652410f}, 1e-6f},
      {"Softmax a data a", {101, 102, 103}, {0.0900306f, 0.2447285f, 0.6652410f}, 1e-6f},
      {"Sigmoid a data a 4 0", {0, 100, -100}, {0.5f, 1.0f, 0.0f}, 0},
      {"Tanh a data a 0", {0, 10, -10}, {0.0f, 1.0f, -1.0f}, 1e-6f},
  };
  for (const Case& c : cases) {
    std::vector<float> got = Activate(c.line, c.in);
    ASSERT_EQ(got.size(), c.want.size()) << c.line;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.want[i], c.tolerance) << c.line << " " << i;
  }
}

TEST(InnerProductTest, MessagesAndRefusals) {
  struct Case {
    const char* name;
    std::string layer;
    size_t weight_bytes;
    int result;
    std::string printed;
  } cases[] = {
      {"top name differs", "InnerProduct fc 2 0 0 4 0 4 0 4 0 data other", 2 * 12 * 4, 0,
       "ERROR!! layer_name top_name should same fc, other!!\n"},
      {"missing bottom", "InnerProduct fc 2 0 0 4 0 4 0 4 0 x fc", 2 * 12 * 4, -1,
       "fc InnerProduct bottom error name = x\n"},
      {"weights cut short", "InnerProduct fc 2 1 0 4 0 4 0 4 0 data fc", 2 * 12 * 4, -1,
       "fc parameters error in weights within the weight stream\n"},
      {"no outputs", "InnerProduct fc 0 0 0 4 0 4 0 4 0 data fc", 2 * 12 * 4, -1,
       "fc parameters error in num_kernel_ >= 1\n"},
      {"softmax without bottom", "Softmax s x s", 0, -1, "Can not find layer name = x !!!\n"},
  };
  for (const Case& c : cases) {
    std::string desc = "1 1 0\ndata 1 2 2 3 4 0 0\n" + c.layer + "\n";
    std::vector<uint8_t> weights(c.weight_bytes + 1, 0);
    testing::internal::CaptureStdout();
    Thrustor t;
    EXPECT_EQ(t.Init(desc, weights.data(), c.weight_bytes, {}), c.result) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nexel version: 1.1.1.0821\n" + c.printed)
        << c.name;
    if (c.result == 0) {
      EXPECT_EQ(t.GetOutput("fc").channel, 2);
      // A bottom of another size cannot feed the weights any more.
      testing::internal::CaptureStdout();
      EXPECT_EQ(t.Reshape(3, 2), -1);
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "fc parameters error in bottom size equals the weights' length\n");
    }
  }
}

TEST(ReferenceToleranceTest, ProductsCarryTheMagnitudeTheirInputsBring) {
  // An input near 0 that came from large cancelling terms keeps their magnitude, so the
  // error it may carry is allowed for in the layers that read it.
  testkit::RefTensor in;
  in.n = in.h = in.w = 1;
  in.c = 2;
  in.v = {1e-7, -3.0};
  in.mag = {1000.0, 3.0};
  testkit::RefConvParams p;
  p.m = 1;
  p.kh = p.kw = 1;
  p.weights = {2.0, 0.5};
  p.bias = {0.25};
  const testkit::RefTensor conv = testkit::RefConvolution(in, p);
  EXPECT_DOUBLE_EQ(conv.mag[0], 1000.0 * 2.0 + 3.0 * 0.5 + 0.25);
  p.bias = {0.25, 0.0};
  const testkit::RefTensor dw = testkit::RefDepthwise(in, p, false, 0);
  EXPECT_DOUBLE_EQ(dw.mag[0], 1000.0 * 2.0 + 0.25);
  EXPECT_DOUBLE_EQ(dw.mag[1], 3.0 * 0.5);
}

}  // namespace
}  // namespace nexel
