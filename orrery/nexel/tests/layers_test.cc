/*
 * Checks layers at two levels. Some tests go through a Thrustor: Init reads a text description,
 * the input is written into the engine's blob, Forward runs and the output is read back or
 * compared with the reference. Others take a weighted layer alone through Parse and LoadWeights
 * over a store made for the case, then call CheckParams. Messages are compared as complete text,
 * so stdout is captured around the calls and the capture is closed before the result is judged.
 * One test looks at the error magnitudes the reference carries beside its values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "orrery/nexel/layers/convolution.h"
#include "orrery/nexel/layers/convolution_v2.h"
#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/layers/inner_product.h"
#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/reference.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

TEST(LayersSuiteTest, EveryLayerMatchesTheReference) {
  // One number is passed both to the builder of the suite and to the comparison, so a failing pass
  // can be repeated from its seed.
  for (uint32_t seed : {2u, 9u}) {
    for (const auto& c : testkit::LayersSuite(seed)) {
      // Whatever is printed during the comparison is captured and thrown away; the capture ends
      // before the expectation so that a failure is still shown.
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
  // The blob is one 1x1 item with in.size() channels, so Softmax normalises over the values of in.
  // The tested line has to name its layer and top a, since that is the output asked for below.
  std::string desc = "1 1 0\ndata 1 1 1 " + std::to_string(c) + " 4 0 0\n" + line + "\n";
  Thrustor t;
  uint8_t none = 0;
  EXPECT_EQ(t.Init(desc, &none, 0, {"a"}), 0) << line;
  // The input is written straight into the engine's own blob, so this has to come after Init and
  // before Forward.
  std::memcpy(t.GetOutput("data").data, in.data(), in.size() * 4);
  t.Forward();
  const float* out = static_cast<const float*>(t.GetOutput("a").data);
  // The values are copied out because t ends with this function. A null output gives an empty
  // vector, which the size check in KnownValues then reports.
  return out ? std::vector<float>(out, out + c) : std::vector<float>();
}

// Softmax depends on differences alone, so 1, 2, 3 and 101, 102, 103 must give the same result,
// although e^103 is too large for a float. A tolerance of 0 demands the exact value: sigmoid(-100)
// is about 3.7e-44 and has to come out as 0.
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

// The bottom holds 2 * 2 * 3 = 12 values, so two outputs need 2 * 12 * 4 = 96 bytes of float
// weights. Turning the bias on adds 2 * 4 = 8 bytes, and the same 96 are then too few. A top name
// unlike the layer name is merely reported: the load still succeeds.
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
    // The extra byte keeps data() non-null in the case without weights; the length given to Init
    // leaves it out.
    std::vector<uint8_t> weights(c.weight_bytes + 1, 0);
    testing::internal::CaptureStdout();
    Thrustor t;
    EXPECT_EQ(t.Init(desc, weights.data(), c.weight_bytes, {}), c.result) << c.name;
    // The complete output is compared, version line included, so an unexpected additional message
    // fails the case too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nexel version: 1.1.1.0821\n" + c.printed)
        << c.name;
    if (c.result == 0) {
      EXPECT_EQ(t.GetOutput("fc").channel, 2);
      // A bottom of another size cannot feed the weights any more.
      testing::internal::CaptureStdout();
      // The new size gives 3 * 2 * 3 = 18 values, where each output has 12 weights.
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
  // Both channels feed the one output: 2000 + 1.5 + 0.25 = 2001.75, while the computed value is
  // only about -1.25.
  EXPECT_DOUBLE_EQ(conv.mag[0], 1000.0 * 2.0 + 3.0 * 0.5 + 0.25);
  // A depthwise layer keeps the channels apart, so each needs its own bias, and the weights 2.0
  // and 0.5 now serve one channel each.
  p.bias = {0.25, 0.0};
  const testkit::RefTensor dw = testkit::RefDepthwise(in, p, false, 0);
  EXPECT_DOUBLE_EQ(dw.mag[0], 1000.0 * 2.0 + 0.25);
  // The large magnitude of channel 0 must not spread here: this channel has 3 * 0.5 = 1.5 and a
  // bias of 0.
  EXPECT_DOUBLE_EQ(dw.mag[1], 3.0 * 0.5);
}

// Covers the layers that load weights. Some of them follow the message with a line of the values
// they hold and others print the message alone, so the expected text differs in form from layer to
// layer.
TEST(WeightedLayersTest, CheckParamsNamesTheFirstFailedCondition) {
  const char* kValues =
      "num_kernel = 8, kernel = 3, stride = 1, pad = 1, bias = 4, weight = 4, top = 4, "
      "bottom = 4\n";
  struct Case {
    std::shared_ptr<Layer> layer;
    std::string line;
    std::string printed;  // empty when nothing is printed
  } cases[] = {
      {std::make_shared<ConvolutionLayer>(), "Convolution c 8 3 3 1 1 1 1 1 0 4 0 4 0 4 0 x c", ""},
      {std::make_shared<ConvolutionLayer>(), "Convolution c 8 3 3 1 1 3 3 1 0 4 0 4 0 4 0 x c",
       "c parameters error in pad_h_ == 0 || pad_h_ == 1 || pad_h_ == 2\n"
       "num_kernel = 8, kernel = 3, stride = 1, pad = 3, bias = 4, weight = 4, top = 4, "
       "bottom = 4\n"},
      {std::make_shared<ConvolutionLayer>(), "Convolution c 8 3 3 1 1 1 1 1 0 4 0 4 0 4 0 q c",
       "c parameters error in weight_type_ == top_type_ && top_type_ == bottom_type_\n"
       "num_kernel = 8, kernel = 3, stride = 1, pad = 1, bias = 4, weight = 4, top = 4, "
       "bottom = 1\n"},
      {std::make_shared<ConvolutionV2Layer>(),
       "ConvolutionV2 free v 8 3 3 0 1 1 1 1 1 1 0 4 0 4 0 4 0 x v",
       "v parameters error in stride_h_ != 0\n"
       "num_kernel = 8, kernel = 3, stride = 0, bias = 4, weight = 4, top = 4, bottom = 4\n"},
      {std::make_shared<DepthwiseSeparableConvolutionLayer>(),
       "DepthwiseSeparableConvolution d 8 3 5 1 1 1 1 1 0 4 0 4 0 4 0 x d",
       "d parameters error in kernel_h_ == kernel_w_\nnum_kernel = 8, kernel = 3, stride = 1, "
       "pad = 1, bias = 4, weight = 4, top = 4, bottom = 4\n"},
      {std::make_shared<DepthwiseSeparableConvolutionLayer>(),
       "DepthwiseSeparableConvolution d 8 3 3 1 1 1 1 1 1 4 0 4 0 4 0 x d", ""},
      {std::make_shared<DepthwiseSeparableConvolutionLayer>(),
       "DepthwiseSeparableConvolution d 8 5 5 1 1 1 1 1 1 4 0 4 0 4 0 x d",
       "d parameters error in kernel_h_ == 3 || (relu_term_ == 0 && kernel_h_ == 7) || "
       "(relu_term_ == 0 && kernel_h_ == 4)\nnum_kernel = 8, kernel = 5, stride = 1, pad = 1, "
       "bias = 4, weight = 4, top = 4, bottom = 4\n"},
      {std::make_shared<DepthwiseV2Layer>(),
       "DepthwiseSeparableConvolutionV2 d 8 3 3 1 1 1 1 1 1 1 0 4 0 4 0 4 0 q d",
       "d parameters error in bottom_type_ == 4\n"},
      {std::make_shared<DilationSeparableConvolutionLayer>(),
       "DilationSeparableConvolution g 8 3 3 2 2 1 1 1 1 1 0 4 0 4 0 4 0 x g", ""},
      {std::make_shared<DilationSeparableConvolutionLayer>(),
       "DilationSeparableConvolution g 8 3 3 2 1 1 1 1 1 1 0 4 0 4 0 4 0 x g",
       std::string("g parameters error.\n") + kValues},
      {std::make_shared<InnerProductLayer>(), "InnerProduct f 2 1 0 4 0 4 0 4 0 x f", ""},
      {std::make_shared<InnerProductLayer>(), "InnerProduct f 0 1 0 4 0 4 0 4 0 x f",
       "f parameters error.\nnum_kernel = 0, bias = 4, weight = 4, top = 4, bottom = 4\n"},
      {std::make_shared<BNLayer>(), "BatchNormalization b -5 1 0 4 0 4 0 4 0 2 0 4 0 x b",
       "b parameters error in gamma_type_ == beta_type_\n"},
      {std::make_shared<BNLayer>(), "BatchNormalization b -5 1 0 4 0 2 0 4 0 4 0 4 0 x b",
       "b parameters error in mean_type_ == var_type_\n"},
      {std::make_shared<InstanceNormLayer>(), "InstanceNorm i -5 1 0 4 0 4 0 2 0 x i",
       "i parameters error in top_type_ == 4\n"},
      {std::make_shared<InstanceNormLayer>(), "InstanceNorm i -5 1 0 4 0 4 0 4 0 x i", ""},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<MemStore>();
    // The store receives plain pointers to these locals, so a layer from cases must not be used
    // again once its iteration is over. q has the shape of x but element type 1, for the lines
    // that should fail on the bottom's type.
    Blob x("x");
    Blob q("q");
    ASSERT_EQ(x.Reshape(1, 4, 4, 8, 4, 0), 0);
    ASSERT_EQ(q.Reshape(1, 4, 4, 8, 1, 0), 0);
    store->RegisterBlob("x_output", &x);
    store->RegisterBlob("q_output", &q);
    // The load is refused (there are no weights), but it binds the bottom and its type,
    // which the check reads.
    testing::internal::CaptureStdout();
    int32_t used = 0;
    // Parse comes first because it supplies the bottom name that LoadWeights looks up in the
    // store. The return codes are dropped, since a refusal is expected here.
    c.layer->Parse(c.line);
    c.layer->LoadWeights(WeightCursor{}, &used, &store);
    testing::internal::GetCapturedStdout();
    // A second capture separates the text of CheckParams from the messages of the refused load,
    // which would otherwise be part of the comparison.
    testing::internal::CaptureStdout();
    c.layer->CheckParams();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.line;
  }
}

}  // namespace
}  // namespace nexel
