/*
 * Checks the depthwise convolution, where each channel has its own filter: which layers take the
 * fast kernel, whether the fast kernels reproduce the general one bit for bit, and which
 * descriptions Init turns down. Kernel tests fill a DepthwiseGeometry by hand and call the three
 * kernels on the same arrays, with the general kernel as the reference. Layer tests go through
 * NetBuilder and Thrustor, so parsing, weight loading and output layout are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "orrery/nexel/kernels/depthwise.h"
#include "orrery/nexel/kernels/depthwise_square.h"
#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

TEST(DepthwiseTest, FastPathOnlyForItsCase) {
  // The rows take the fast kernel for 3x3 and 5x5 whatever the stride or channel count, provided
  // the padding is smaller than the kernel. With padding 3 and a 3x3 kernel the first window would
  // lie wholly outside the image, and the general kernel is used.
  struct Case {
    int channels, kernel, stride_h, stride_w, pad;
    bool fast;
  } cases[] = {{8, 3, 1, 1, 1, true}, {6, 3, 1, 1, 1, true},  {8, 3, 2, 2, 1, true},
               {8, 3, 3, 1, 1, true}, {8, 3, 3, 3, 1, true},  {8, 3, 1, 1, 0, true},
               {8, 3, 1, 1, 2, true}, {8, 3, 1, 1, 3, false}, {8, 5, 1, 1, 1, true},
               {6, 5, 2, 2, 4, true}, {8, 5, 1, 1, 5, false}, {8, 4, 1, 1, 1, false}};
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, 9, 9, c.channels, 4, 0, 0);
    testkit::ConvSpec s;
    s.keyword = "DepthwiseSeparableConvolution";
    s.name = "d1";
    s.bottom = "data";
    s.num_kernel = c.channels;
    s.kernel_h = s.kernel_w = c.kernel;
    s.stride_h = c.stride_h;
    s.stride_w = c.stride_w;
    s.pad_h = s.pad_w = c.pad;
    // The input depth per filter is 1, since a depthwise filter sees a single channel.
    testkit::FillConv(&s, 1, 2);
    net.AddConv(s);
    Thrustor t;
    auto w = net.Weights();
    ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"d1"}), 0);
    // Index 1 follows the input layer at 0; the cast is unchecked and depends on that order.
    auto* layer = static_cast<DepthwiseSeparableConvolutionLayer*>(t.impl()->layers_[1].get());
    EXPECT_EQ(layer->UsesFastKernel(), c.fast)
        << c.channels << " " << c.stride_h << "x" << c.stride_w;
  }
}

TEST(DepthwiseTest, FastPathsEqualTheGeneralKernelBitForBit) {
  struct Case {
    const char* name;
    int h, w, c, stride_h, stride_w;
    bool relu, rescale;
    // A power of two for the rescale, set to something other than 0 just in the rows with rescale
    // on.
    int shift;
    bool nan_input;
    // Rows that name no pads or kernel get a 3x3 kernel with one pixel of padding on each side.
    int pad_top = 1, pad_bottom = 1, pad_left = 1, pad_right = 1;
    int kernel = 3;
  } cases[] = {
      {"64 channels 32x44", 32, 44, 64, 1, 1, true, false, 0, false},
      {"64 channels stride 2", 32, 44, 64, 2, 2, false, false, 0, false},
      {"12 channels: one group of eight, one of four", 9, 11, 12, 1, 1, true, false, 0, false},
      {"4 channels, width 6 (one block and a border)", 5, 6, 4, 1, 1, false, false, 0, false},
      {"width 1 and height 1", 1, 1, 8, 1, 1, false, false, 0, false},
      {"width 2", 3, 2, 8, 1, 1, true, false, 0, false},
      {"width 3, stride 2", 4, 3, 16, 2, 2, false, false, 0, false},
      {"odd width 13, stride 2", 7, 13, 8, 2, 2, true, false, 0, false},
      {"strides 1x3", 6, 11, 8, 1, 3, false, false, 0, false},
      {"strides 3x2", 10, 9, 24, 3, 2, true, false, 0, false},
      {"rescaled integer weights, relu", 6, 10, 8, 1, 1, true, true, -3, false},
      {"not-a-number input through relu", 5, 9, 8, 1, 1, true, false, 0, true},
      {"6 channels: a group of four and two single ones", 7, 9, 6, 1, 1, true, false, 0, false},
      {"30 channels, stride 2", 8, 11, 30, 2, 2, false, false, 0, false},
      {"3 channels only", 5, 7, 3, 1, 1, false, false, 0, false},
      {"7 channels, stride 2: one partial vector", 6, 9, 7, 2, 2, true, false, 0, false},
      {"9 channels: a group of eight and one left", 5, 8, 9, 1, 1, false, false, 0, false},
      {"pads 0", 6, 8, 12, 1, 1, false, false, 0, false, 0, 0, 0, 0},
      {"pads 2", 6, 8, 6, 1, 1, true, false, 0, false, 2, 2, 2, 2},
      {"pads top 0 bottom 1 left 1 right 0", 7, 9, 10, 2, 2, false, false, 0, false, 0, 1, 1, 0},
      {"pads top 2 bottom 0 left 0 right 2", 7, 6, 5, 1, 2, false, false, 0, false, 2, 0, 0, 2},
      {"5x5, 6 channels", 12, 17, 6, 1, 1, true, false, 0, false, 2, 2, 2, 2, 5},
      {"5x5, 30 channels, stride 2", 11, 14, 30, 2, 2, false, false, 0, false, 2, 2, 2, 2, 5},
      {"5x5, 64 channels, rescaled", 9, 10, 64, 1, 1, true, true, -4, false, 2, 2, 2, 2, 5},
      {"5x5 wider than the image", 3, 4, 12, 1, 1, false, false, 0, false, 2, 2, 2, 2, 5},
      {"5x5, pads 4 0 1 3, strides 2x1", 9, 11, 9, 2, 1, false, false, 0, false, 4, 0, 1, 3, 5},
  };
  // A fixed seed keeps the inputs the same from run to run, so a failing row can be reproduced.
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const Case& c : cases) {
    DepthwiseGeometry g{};
    g.in_h = c.h;
    g.in_w = c.w;
    g.channels = c.c;
    g.kernel_h = g.kernel_w = c.kernel;
    g.stride_h = c.stride_h;
    g.stride_w = c.stride_w;
    g.pad_top = c.pad_top;
    g.pad_left = c.pad_left;
    // The fast kernels handle undilated windows, so the general kernel is compared at a dilation
    // of 1.
    g.dilation_h = g.dilation_w = 1;
    // Bottom and right pads enter through the output size alone; the geometry stores just top and
    // left. The last row gives (9 + 4 + 0 - 5) / 2 + 1 = 5 rows and (11 + 1 + 3 - 5) / 1 + 1 = 11
    // columns.
    g.out_h = (c.h + c.pad_top + c.pad_bottom - c.kernel) / c.stride_h + 1;
    g.out_w = (c.w + c.pad_left + c.pad_right - c.kernel) / c.stride_w + 1;
    g.relu = c.relu;
    g.rescale = c.rescale;
    g.shift = c.shift;
    std::vector<float> in(static_cast<size_t>(c.h) * c.w * c.c),
        weights(static_cast<size_t>(c.kernel) * c.kernel * c.c), bias(c.c);
    // Rescaled rows use whole numbers from -100 to 100 held in floats, the form integer weights
    // and inputs have when computed in float.
    for (float& v : in)
      v = c.rescale ? std::round(d(gen) * 100) : d(gen);
    for (float& v : weights)
      v = c.rescale ? std::round(d(gen) * 100) : d(gen);
    for (float& v : bias)
      v = d(gen);
    // Puts the NaN at row 1, column 2, channel 1 of the input.
    if (c.nan_input)
      in[(c.w + 2) * c.c + 1] = std::numeric_limits<float>::quiet_NaN();
    const size_t out_count = static_cast<size_t>(g.out_h) * g.out_w * c.c;
    // Different fillers keep an output that a kernel fails to write from matching by accident.
    std::vector<float> general(out_count, 7.0f), sse(out_count, 8.0f), fast(out_count, 9.0f);
    DepthwiseFloat(in.data(), weights.data(), bias.data(), general.data(), g);
    DepthwiseSquareSse(in.data(), weights.data(), bias.data(), sse.data(), g);
    DepthwiseSquare(in.data(), weights.data(), bias.data(), fast.data(), g);
    // Compared as bytes because a NaN is unequal to itself and because +0 and -0 would pass as
    // equal floats. A fast kernel must therefore add in an order that rounds exactly like the
    // general one.
    EXPECT_EQ(std::memcmp(general.data(), sse.data(), out_count * sizeof(float)), 0) << c.name;
    EXPECT_EQ(std::memcmp(general.data(), fast.data(), out_count * sizeof(float)), 0) << c.name;
    if (c.nan_input) {
      // The window of output (1, 1) covers input columns 0 to 2 and so includes the NaN. It has to
      // survive relu; a maximum with its operands swapped would turn it into 0, since the SSE
      // maximum returns its second operand when either is NaN.
      EXPECT_TRUE(std::isnan(general[(1 * g.out_w + 1) * c.c + 1])) << c.name;
    }
  }
}

TEST(DepthwiseTest, CornerOfAStride2OutputUsesFourTaps) {
  // 7x7 ones, stride 2, pad 1: a 4x4 top; output (0, 0) sees taps (1,1), (1,2), (2,1) and
  // (2,2), whose weights are 5, 6, 8 and 9.
  testkit::NetBuilder net;
  net.AddInput("data", 1, 7, 7, 4, 4, 0, 0);
  testkit::ConvSpec s;
  s.keyword = "DepthwiseSeparableConvolution";
  s.name = "d1";
  s.bottom = "data";
  s.num_kernel = 4;
  s.kernel_h = s.kernel_w = 3;
  s.stride_h = s.stride_w = 2;
  s.pad_h = s.pad_w = 1;
  s.bias = false;
  // Weights are stored tap by tap with the channels innermost, so the four channels share the
  // value t + 1 at tap t.
  for (int t = 0; t < 9; ++t)
    for (int c = 0; c < 4; ++c)
      s.weights.push_back(t + 1);
  net.AddConv(s);
  Thrustor t;
  auto w = net.Weights();
  ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"d1"}), 0);
  // The input is written in place through the pointer from GetOutput, which is available once Init
  // has succeeded.
  float* in = static_cast<float*>(t.GetOutput("data").data);
  for (int i = 0; i < 7 * 7 * 4; ++i)
    in[i] = 1.0f;
  ASSERT_EQ(t.Forward(), 0);
  BlobView out = t.GetOutput("d1");
  ASSERT_EQ(out.height, 4);
  ASSERT_EQ(out.width, 4);
  const float* o = static_cast<const float*>(out.data);
  // 5 + 6 + 8 + 9 = 28. Pixels are stored row by row with channels innermost, so index (row x 4 +
  // column) x 4 is channel 0 of a pixel; the interior one sums 1 to 9.
  EXPECT_EQ(o[0], 28.0f);
  EXPECT_EQ(o[(1 * 4 + 1) * 4], 45.0f);  // an interior pixel: all nine taps
  // The last pixel's window (rows and columns 5..7) reaches one past the image: taps
  // (0,0), (0,1), (1,0) and (1,1).
  EXPECT_EQ(o[(3 * 4 + 3) * 4], 12.0f);
}

// A refused description makes Init return -1 and print one line naming the reason. The texts
// differ between the three layer kinds and are compared in full, so rewording a message means
// changing the row here.
TEST(DepthwiseTest, RefusedDescriptions) {
  struct Case {
    const char* name;
    std::string layer;
    std::string printed;
  } cases[] = {
      {"channel mismatch", "DepthwiseSeparableConvolution d1 6 3 3 1 1 1 1 0 0 4 0 4 0 4 0 data d1",
       "depthwise input!=output\n"},
      {"channel mismatch V2",
       "DepthwiseSeparableConvolutionV2 d1 6 3 3 1 1 1 1 1 1 0 0 4 0 4 0 4 0 data d1",
       "Depthwise input != output channel\n"},
      {"channel mismatch dilation",
       "DilationSeparableConvolution d1 6 3 3 2 2 1 1 2 2 0 0 4 0 4 0 4 0 data d1",
       "dilation input!=output\n"},
      {"missing bottom", "DepthwiseSeparableConvolution d1 8 3 3 1 1 1 1 0 0 4 0 4 0 4 0 x d1",
       "d1 depthwise bottom error name = x\n"},
      {"missing bottom V2",
       "DepthwiseSeparableConvolutionV2 d1 8 3 3 1 1 1 1 1 1 0 0 4 0 4 0 4 0 x d1",
       "d1 bottom error name = x\n"},
      {"missing bottom dilation",
       "DilationSeparableConvolution d1 8 3 3 2 2 1 1 2 2 0 0 4 0 4 0 4 0 x d1",
       "dilation bottom error name = x\n"},
      {"dilated 5x5", "DilationSeparableConvolution d1 8 5 5 2 2 1 1 2 2 0 0 4 0 4 0 4 0 data d1",
       "d1 parameters error in kernel 3 when dilated\n"},
      {"zero dilation", "DilationSeparableConvolution d1 8 3 3 0 0 1 1 2 2 0 0 4 0 4 0 4 0 data d1",
       "d1 parameters error in dilation_h_ >= 1 && dilation_w_ >= 1\n"},
      {"zero stride", "DepthwiseSeparableConvolution d1 8 3 3 0 1 1 1 0 0 4 0 4 0 4 0 data d1",
       "d1 parameters error in stride_h_ >= 1 && stride_w_ >= 1\n"},
      {"kernel beyond the input",
       "DepthwiseSeparableConvolution d1 8 9 9 1 1 1 1 0 0 4 0 4 0 4 0 data d1",
       "d1 parameters error in kernel no larger than the padded bottom\n"},
      {"weights cut short",
       "DepthwiseSeparableConvolution d1 8 3 3 1 1 1 1 1 0 4 0 4 0 4 0 data d1",
       "d1 parameters error in weights within the weight stream\n"},
  };
  for (const Case& c : cases) {
    // The input is 6 x 6 with 8 channels: 6 kernels do not match it, a bottom named x does not
    // exist, and a 9x9 kernel exceeds the padded size of 6 + 2 = 8.
    std::string desc = "1 1 0\ndata 1 6 6 8 4 0 0\n" + c.layer + "\n";
    // The name is a char pointer, so one side is made a std::string to compare the text and not
    // the addresses.
    const bool short_stream = c.name == std::string("weights cut short");
    // The short stream holds the 8 x 9 float weights but lacks the 32 bytes of bias that row asks
    // for. The long one suffices even for 9x9 kernels with bias, so the other rows fail for their
    // stated reason and not for want of weights.
    std::vector<uint8_t> weights(short_stream ? 8 * 9 * 4 : 8 * 81 * 4 + 32, 0);
    testing::internal::CaptureStdout();
    Thrustor t;
    EXPECT_EQ(t.Init(desc, weights.data(), weights.size(), {}), -1) << c.name;
    // The version line comes first, then the reason, and nothing may follow, so a second message
    // after the first refusal would fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nexel version: 1.1.1.0821\n" + c.printed)
        << c.name;
  }
}

}  // namespace
}  // namespace nexel
