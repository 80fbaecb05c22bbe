/*
 * Drives a Thrustor through its public calls: Init takes a text description and weights, the input
 * is written through the view GetOutput("data") returns, Forward runs, and GetOutput reads a top.
 * The small identity network lets the conversion to int8 or int16 be checked value by value. Other
 * tests cover calls made without a successful Init, the printed messages, and a Reshape that must
 * reach two inputs.
 */
#include "orrery/nexel/thrustor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace {

// A 1x1 float convolution with identity weights, so the top repeats the float input and
// GetOutput's conversion sees exactly the values written.
std::string IdentityNet(int top_type, std::vector<uint8_t>* weights, int c = 4) {
  testkit::NetBuilder net;
  net.AddInput("data", 1, 1, 1, c, 4, 0, 0);
  testkit::ConvSpec s;
  s.name = "c1";
  s.bottom = "data";
  s.num_kernel = c;
  s.top_type = top_type;
  // Each GetOutput view of an integer top reports this fl, but the values are not scaled by it:
  // 2.5 comes back as 3, not 2.5 x 32 = 80.
  s.top_fl = 5;
  s.bias = false;
  // One row of c weights per kernel; for c = 4 the ones land at 0, 5, 10 and 15, so kernel i
  // copies channel i.
  s.weights.assign(c * c, 0.0);
  for (int i = 0; i < c; ++i)
    s.weights[i * c + i] = 1.0;
  net.AddConv(s);
  *weights = net.Weights();
  return net.Description();
}

// Halves round away from zero (2.5 to 3, -0.5 to -1). An int8 top clamps to -128..127, an int16
// top to -2047..2047, well inside what the type can hold.
TEST(ThrustorTest, GetOutputRoundsAndClamps) {
  struct Case {
    int top_type;
    std::vector<float> in;
    std::vector<int32_t> want;
  } cases[] = {
      {1, {127.6f, -128.4f, 2.5f, -2.5f}, {127, -128, 3, -3}},
      {1, {200.0f, -300.0f, 0.49f, -0.5f}, {127, -128, 0, -1}},
      {2, {3000.0f, -3000.0f, 1.49f, 2046.5f}, {2047, -2047, 1, 2047}},
      {2, {-1.5f, 2047.0f, -2047.0f, 2047.4f}, {-2, 2047, -2047, 2047}},
      {2, {NAN, NAN, NAN, NAN}, {0, 0, 0, 0}},  // no integer value: 0
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> w;
    std::string desc = IdentityNet(c.top_type, &w);
    Thrustor t;
    ASSERT_EQ(t.Init(desc, w.data(), w.size(), {"c1"}), 0);
    BlobView in = t.GetOutput("data");
    ASSERT_NE(in.data, nullptr);
    EXPECT_EQ(in.type, 4);
    // 16 bytes are the four floats of IdentityNet's default channel count; another count needs
    // another size.
    std::memcpy(in.data, c.in.data(), 16);
    ASSERT_EQ(t.Forward(), 0);
    BlobView out = t.GetOutput("c1");
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.type, c.top_type);
    EXPECT_EQ(out.fl, 5);
    EXPECT_EQ(out.channel, 4);
    for (size_t i = 0; i < c.want.size(); ++i) {
      int32_t got =
          c.top_type == 1 ? static_cast<int8_t*>(out.data)[i] : static_cast<int16_t*>(out.data)[i];
      EXPECT_EQ(got, c.want[i]) << c.in[i];
    }
    // The buffer is kept across calls.
    EXPECT_EQ(t.GetOutput("c1").data, out.data);
  }
}

TEST(ThrustorTest, FloatTopIsReturnedInPlace) {
  std::vector<uint8_t> w;
  std::string desc = IdentityNet(4, &w);
  Thrustor t;
  ASSERT_EQ(t.Init(desc, w.data(), w.size(), {"c1"}), 0);
  // The store knows the top as c1_output, while GetOutput takes the plain c1. Equal pointers show
  // that a float top gets no conversion buffer.
  Blob* blob = t.impl()->store_->FindBlob("c1_output");
  BlobView out = t.GetOutput("c1");
  EXPECT_EQ(out.data, blob->Data());
  EXPECT_EQ(out.type, 4);
}

TEST(ThrustorTest, FailuresAndMessages) {
  std::vector<uint8_t> w;
  std::string desc = IdentityNet(4, &w);
  // Capture must start before the constructor, which prints the version line.
  testing::internal::CaptureStdout();
  Thrustor t;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "nexel version: 1.1.1.0821\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(t.Init(desc, nullptr, 0, {"c1"}), -1);
  EXPECT_EQ(t.Forward(), -1);
  EXPECT_EQ(t.Reshape(4, 4), -1);
  EXPECT_EQ(t.GetOutput("c1").data, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing parsed, nothing said

  // The same object can be initialised after a failed attempt.
  ASSERT_EQ(t.Init(desc, w.data(), w.size(), {"c1"}), 0);
  testing::internal::CaptureStdout();
  BlobView none = t.GetOutput("nonexistent");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't find nonexistent\n");
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.num, 0);

  // A failed Init leaves the network not ready.
  testing::internal::CaptureStdout();
  // This Init fails on an object that was ready, and the Forward after it must be refused too: the
  // earlier network does not stay usable.
  EXPECT_EQ(t.Init("1 0 0\n", w.data(), w.size(), {}), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.Forward(), -1);

  // A single input must be called data (or data0).
  testing::internal::CaptureStdout();
  EXPECT_EQ(
      t.Init("1 1 0\nimg 1 1 1 4 4 0 0\nConvolution c1 4 1 1 1 1 0 0 0 0 4 0 4 0 4 0 img c1\n",
             w.data(), w.size(), {}),
      -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't find data\n");
}

TEST(ThrustorTest, MultipleInputsReshapeTogether) {
  std::vector<uint8_t> w(8 * 8 * 4, 0);
  std::string desc =
      "2 2 0\nDataV2 data0 1 4 4 8 4 0 0\ndata1 1 4 4 8 4 0 0\n"
      "ConvolutionV2 v a 8 1 1 1 1 0 0 0 0 0 0 4 0 4 0 4 0 data0 a\n"
      "ConvolutionV2 v b 8 1 1 1 1 0 0 0 0 0 0 4 0 4 0 4 0 data1 b\n";
  // Each convolution needs 8 kernels x 8 channels x 4 bytes = 256 bytes of weights, so two need
  // 512.
  w.resize(2 * 8 * 8 * 4, 0);
  Thrustor t;
  ASSERT_EQ(t.Init(desc, w.data(), w.size(), {"a", "b"}), 0);
  // Width comes first. b depends on data1 alone, so its new size shows that the second input was
  // reshaped as well.
  ASSERT_EQ(t.Reshape(6, 2), 0);
  EXPECT_EQ(t.GetOutput("b").width, 6);
  EXPECT_EQ(t.GetOutput("b").height, 2);
  EXPECT_EQ(t.GetOutput("a").width, 6);
  EXPECT_EQ(t.Forward(), 0);
}

}  // namespace
}  // namespace nexel
