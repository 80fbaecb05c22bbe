// The normalisation layers (Normalization, SymMean, InstanceNorm, BatchNormalization):
// networks checked against the double-precision reference, the values the layers' formulas
// fix exactly, and the descriptions Init refuses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

using testkit::NetBuilder;

// Networks are written as text lines plus raw weight arrays in a NetBuilder, with small helpers
// that format the BatchNormalization and InstanceNorm lines. Whole networks go to
// MismatchWithReference, which returns an empty string on agreement. Hand-worked values and
// refusals go through RunNet, which loads the network, captures what Init prints and, if Init
// succeeds, fills "data", runs it and copies the top out. The arrays must be added in the order of
// the layers that read them.
std::vector<double> Uniform(size_t n, double low, double high, std::mt19937* gen) {
  std::uniform_real_distribution<double> d(low, high);
  std::vector<double> out(n);
  // Each draw is rounded to float at once, so the four-byte value in the stream equals the double
  // kept here.
  for (double& v : out)
    v = static_cast<float>(d(*gen));
  return out;
}

// "BatchNormalization <name> <eps> <affine> <relu> 4 0 4 0 4 0 4 0 4 0 <bottom> <top>"
std::string BnLine(const std::string& name,
                   const std::string& bottom,
                   int eps,
                   bool affine,
                   bool relu,
                   int param_type = 4) {
  // The top takes the layer's name, so a later line can use that name as its bottom. The five
  // pairs are those of mean, variance, gamma, beta and top, and param_type changes only the first.
  return "BatchNormalization " + name + " " + std::to_string(eps) + " " + (affine ? "1" : "0") +
         " " + (relu ? "1" : "0") + " " + std::to_string(param_type) + " 0 4 0 4 0 4 0 4 0 " +
         bottom + " " + name;
}

// Takes three type pairs, for gamma, beta and top. There are none for mean and variance, which the
// layer computes from its input, so the stream holds gamma and beta when affine and nothing
// otherwise.
std::string InLine(const std::string& name,
                   const std::string& bottom,
                   int eps,
                   bool affine,
                   bool relu,
                   int gamma_type = 4) {
  return "InstanceNorm " + name + " " + std::to_string(eps) + " " + (affine ? "1" : "0") + " " +
         (relu ? "1" : "0") + " " + std::to_string(gamma_type) + " 0 4 0 4 0 " + bottom + " " +
         name;
}

// Appends BN arrays for c channels: gamma and beta when affine, then mean and a positive
// variance.
void AddBnArrays(NetBuilder* net, int c, bool affine, std::mt19937* gen) {
  // The arrays go in as the layer reads them, which differs from the order of the type pairs on
  // the line. A variance of at least 0.1 keeps the divisor well away from zero.
  if (affine) {
    net->AddRawArray(4, Uniform(c, 0.5, 2.0, gen));
    net->AddRawArray(4, Uniform(c, -1.0, 1.0, gen));
  }
  net->AddRawArray(4, Uniform(c, -0.5, 0.5, gen));
  net->AddRawArray(4, Uniform(c, 0.1, 2.0, gen));
}

TEST(NormalizationLayersTest, NetworksMatchTheReference) {
  struct Case {
    std::string name;
    NetBuilder net;
  };
  std::vector<Case> cases;
  std::mt19937 gen(11);
  {
    NetBuilder net;
    net.AddInput("data", 1, 5, 7, 8, 4, 0, 0);
    net.AddLine("Normalization n1 data n1 4 0");
    cases.push_back({"L2 over 8 channels", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 4, 7, 4, 0, 0);
    net.AddLine("Normalization n1 data n1 4 3");
    cases.push_back({"L2 over 7 channels (scalar tail), top fl recorded", net});
  }
  {
    NetBuilder net;
    // SymMean needs as many channels as the map has positions, here 3 x 4 = 12.
    net.AddInput("data", 1, 3, 4, 12, 4, 0, 0);
    net.AddLine("SymMean s1 data ignored 4 0");
    cases.push_back({"SymMean of a 3x4 matching map", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 6, 5, 6, 4, 0, 0);
    net.AddLine(InLine("i1", "data", -5, false, true));
    cases.push_back({"InstanceNorm without affine, relu", net});
  }
  {
    // The arguments are the encoding of the stream and the check value that follows the
    // parameters. A layer that reads too few or too many values would miss the check value.
    NetBuilder net('B', 77);
    net.AddInput("data", 1, 4, 9, 10, 4, 0, 0);
    net.AddLine(InLine("i1", "data", -3, true, false));
    net.AddRawArray(4, Uniform(10, 0.5, 2.0, &gen));
    net.AddRawArray(4, Uniform(10, -1.0, 1.0, &gen));
    cases.push_back({"InstanceNorm affine, mode B, check value", net});
  }
  {
    NetBuilder net(0, 1234);
    net.AddInput("data", 1, 7, 3, 9, 4, 0, 0);
    net.AddLine(BnLine("b1", "data", -5, true, true));
    AddBnArrays(&net, 9, true, &gen);
    // Exponent 0 means an epsilon of 1, large enough for a mistake in its use to show. Being
    // plain, b2 reads only mean and variance, straight after the four arrays of b1.
    net.AddLine(BnLine("b2", "b1", 0, false, false));
    AddBnArrays(&net, 9, false, &gen);
    net.AddLine("Normalization n1 b2 n1 4 0");
    cases.push_back({"BN affine relu, BN plain, then L2; check value", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 8, 8, 3, 4, 0, 0);
    testkit::ConvSpec conv;
    conv.name = "c1";
    conv.bottom = "data";
    conv.num_kernel = 16;
    conv.kernel_h = conv.kernel_w = 3;
    conv.pad_h = conv.pad_w = 1;
    // The 3 is the channel count of the bottom. The kernel sizes come from the spec, so they have
    // to be set before this call.
    testkit::FillConv(&conv, 3, 5);
    net.AddConv(conv);
    net.AddLine(BnLine("b1", "c1", -5, true, true));
    AddBnArrays(&net, 16, true, &gen);
    // The copy of conv starts with weights for 16 kernels of 3x3 over 3 channels, 432 values. c2
    // needs 8 kernels of 1x1 over 16 channels, 128 values, so FillConv runs again after the fields
    // are changed.
    net.AddConv([&] {
      testkit::ConvSpec c2 = conv;
      c2.name = "c2";
      c2.bottom = "b1";
      c2.num_kernel = 8;
      c2.kernel_h = c2.kernel_w = 1;
      c2.pad_h = c2.pad_w = 0;
      testkit::FillConv(&c2, 16, 6);
      return c2;
    }());
    net.AddLine(InLine("i1", "c2", -5, false, false));
    cases.push_back({"convolution, BN, 1x1 convolution, InstanceNorm", net});
  }
  for (const Case& c : cases) {
    // Two seeds give each network two different inputs.
    for (uint32_t seed : {1u, 2u}) {
      EXPECT_EQ(testkit::MismatchWithReference(c.net, seed), "") << c.name;
    }
  }
}

// Loads a network with a single float input "data", writes values and runs it; the top of
// the last layer, or empty when Init failed.
struct RunOutcome {
  // Stays -1 until Init has returned; 0 means the network was loaded.
  int init = -1;
  // Text Init wrote to standard output, which is where the reason for a refusal appears.
  std::string printed;
  std::vector<float> top;
};

RunOutcome RunNet(const NetBuilder& net,
                  const std::string& top,
                  const std::vector<float>& input,
                  const std::vector<std::string>& outputs = {}) {
  RunOutcome r;
  Thrustor t;
  const std::vector<uint8_t> weights = net.Weights();
  static const uint8_t kEmpty = 0;
  // The top to be read is added to the outputs requested from Init, so callers need not list it.
  std::vector<std::string> keep = outputs;
  keep.push_back(top);
  // The capture spans Init alone. It must be closed before any return, because gtest allows only
  // one capture of standard output at a time.
  testing::internal::CaptureStdout();
  r.init =
      t.Init(net.Description(), weights.empty() ? &kEmpty : weights.data(), weights.size(), keep);
  r.printed = testing::internal::GetCapturedStdout();
  // A refused network has no blobs to fill or read, so top stays empty.
  if (r.init != 0)
    return r;
  BlobView in = t.GetOutput("data");
  // Copies as many floats as the caller gave, so the input must not be larger than the "data"
  // blob.
  std::memcpy(in.data, input.data(), input.size() * sizeof(float));
  EXPECT_EQ(t.Forward(), 0);
  BlobView out = t.GetOutput(top);
  const float* p = static_cast<const float*>(out.data);
  // The size comes from the view and includes all items of a batch. The values are copied because
  // the Thrustor ends with this function.
  r.top.assign(p, p + static_cast<size_t>(out.num) * out.height * out.width * out.channel);
  return r;
}

TEST(NormalizationLayersTest, ValuesTheFormulasFix) {
  {
    NetBuilder net;
    net.AddInput("data", 1, 1, 2, 2, 4, 0, 0);
    net.AddLine("Normalization n1 data n1 4 0");
    // The first pixel has length sqrt(9 + 16) = 5, giving 3/5 and 4/5; the second is all zeros.
    RunOutcome r = RunNet(net, "n1", {3.0f, 4.0f, 0.0f, 0.0f});
    ASSERT_EQ(r.init, 0) << r.printed;
    EXPECT_FLOAT_EQ(r.top[0], 0.6f);
    EXPECT_FLOAT_EQ(r.top[1], 0.8f);
    // An all-zero vector is divided by zero, without an epsilon.
    EXPECT_TRUE(std::isnan(r.top[2]));
    EXPECT_TRUE(std::isnan(r.top[3]));
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 2, 2, 4, 4, 0, 0);
    net.AddLine("SymMean s1 data s1 4 0");
    // The 2x2 map with 4 channels acts as a 4x4 table of matching scores, one row per position.
    // Ones on the diagonal give exactly 1.
    RunOutcome identity = RunNet(net, "s1", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ASSERT_EQ(identity.init, 0) << identity.printed;
    EXPECT_EQ(identity.top[0], 1.0f);
    // Negative scores do not give a negative result: the layer stops at the smallest normal float.
    RunOutcome negative = RunNet(net, "s1", std::vector<float>(16, -3.0f));
    ASSERT_EQ(negative.init, 0);
    EXPECT_EQ(negative.top[0], FLT_MIN);
    EXPECT_EQ(negative.top[0], 1.17549435e-38f);
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 2, 2, 1, 4, 0, 0);
    net.AddLine(InLine("i1", "data", -5, false, false));
    // In a constant channel each value equals the mean and the variance is 0. Only the epsilon of
    // 1e-5 keeps the divisor above zero, and the result is exactly 0.
    RunOutcome r = RunNet(net, "i1", {2.0f, 2.0f, 2.0f, 2.0f});
    ASSERT_EQ(r.init, 0) << r.printed;
    for (float v : r.top)
      EXPECT_EQ(v, 0.0f);
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 1, 1, 1, 4, 0, 0);
    net.AddLine(BnLine("b1", "data", 0, false, false));
    net.AddRawArray(4, {1.0});  // mean
    net.AddRawArray(4, {3.0});  // variance; epsilon 10^0 = 1
    // (3 - 1) / sqrt(3 + 1) = 1.
    RunOutcome r = RunNet(net, "b1", {3.0f});
    ASSERT_EQ(r.init, 0) << r.printed;
    EXPECT_FLOAT_EQ(r.top[0], 1.0f);
  }
  {
    // A two-item batch: the parameters hold 2 x C values (the check value after them
    // proves the count) and only the first C are used, on the first item.
    NetBuilder net(0, 99);
    net.AddInput("data", 2, 1, 1, 2, 4, 0, 0);
    net.AddLine(BnLine("b1", "data", 0, false, false));
    net.AddRawArray(4, {1.0, 2.0, 50.0, 60.0});  // mean
    net.AddRawArray(4, {3.0, 0.0, 70.0, 80.0});  // variance
    // Channel 0 gives (3 - 1) / sqrt(3 + 1) = 1 and channel 1 gives (4 - 2) / sqrt(0 + 1) = 2. The
    // large values in the second half of the arrays would change these results if they were used.
    RunOutcome r = RunNet(net, "b1", {3.0f, 4.0f, 9.0f, 9.0f});
    ASSERT_EQ(r.init, 0) << r.printed;
    EXPECT_FLOAT_EQ(r.top[0], 1.0f);
    EXPECT_FLOAT_EQ(r.top[1], 2.0f);
  }
}

TEST(NormalizationLayersTest, InitRefusesWhatTheLayersCannotRead) {
  struct Case {
    const char* name;
    char mode;
    std::string line;
    // For 4 channels a plain BN reads 8 floats, an affine BN 16 and an affine InstanceNorm 8. Rows
    // about types or mode therefore hold enough data, and the short stream, with 15, lacks just
    // one.
    int floats;  // raw floats in the stream
    // The input is always 2x2, so 4 channels satisfy SymMean and 5 break its rule.
    int c;
    // Searched for within the captured output, so other text may surround it.
    const char* printed;
  } cases[] = {
      {"L2 with an int8 top", 0, "Normalization n1 data n1 1 0", 0, 4, "top_type_ == 4"},
      {"SymMean that is not square", 0, "SymMean s1 data s1 4 0", 0, 5,
       "bottom_blob_->Channel() == bottom_blob_->Height() * bottom_blob_->Width()"},
      {"missing bottom", 0, "Normalization n1 nothing n1 4 0", 0, 4,
       "n1 bottom error name = nothing"},
      {"SymMean missing bottom", 0, "SymMean s1 nothing s1 4 0", 0, 4,
       "s1 bottom error name = nothing"},
      {"BN missing bottom", 0, BnLine("b1", "nothing", 0, false, false), 8, 4,
       "b1 can not find layer name = nothing !!!"},
      {"BN in mode A", 'A', BnLine("b1", "data", 0, false, false), 8, 4,
       "the stream is in the 'A' encoding"},
      {"BN with int16 mean and variance", 0,
       "BatchNormalization b1 0 0 0 2 0 2 0 4 0 4 0 4 0 data b1", 8, 4, "mean_type_ == 4"},
      {"BN mean and var types differ", 0, "BatchNormalization b1 0 0 0 4 0 2 0 4 0 4 0 4 0 data b1",
       8, 4, "mean_type_ == var_type_"},
      {"BN with a short stream", 0, BnLine("b1", "data", 0, true, false), 15, 4,
       "parameters within the weight stream"},
      {"BN with an int8 top", 0, "BatchNormalization b1 0 0 0 4 0 4 0 4 0 4 0 1 0 data b1", 8, 4,
       "top_type_ == 4"},
      {"InstanceNorm affine with int8 gamma and beta", 0,
       "InstanceNorm i1 -5 1 0 1 0 1 0 4 0 data i1", 8, 4, "gamma_type_ == 4"},
      {"InstanceNorm gamma and beta types differ", 0, "InstanceNorm i1 -5 1 0 4 0 2 0 4 0 data i1",
       8, 4, "gamma_type_ == beta_type_"},
      {"InstanceNorm in mode A", 'A', InLine("i1", "data", -5, true, false), 8, 4,
       "the stream is in the 'A' encoding"},
      {"InstanceNorm with an int16 top", 0, "InstanceNorm i1 -5 0 0 4 0 4 0 2 0 data i1", 0, 4,
       "top_type_ == 4"},
  };
  for (const Case& c : cases) {
    NetBuilder net(c.mode);
    net.AddInput("data", 1, 2, 2, c.c, 4, 0, 0);
    net.AddLine(c.line);
    if (c.floats)
      net.AddRawArray(4, std::vector<double>(static_cast<size_t>(c.floats), 1.0));
    // No layer makes a top called "x"; it does not matter, as each row expects its own message,
    // checked below, and RunNet returns before reading a top when Init refuses.
    RunOutcome r = RunNet(net, "x", std::vector<float>(4 * c.c, 1.0f));
    EXPECT_NE(r.init, 0) << c.name;
    EXPECT_NE(r.printed.find(c.printed), std::string::npos) << c.name << ": " << r.printed;
  }
}

}  // namespace
}  // namespace nexel
