// Float convolutions checked against OpenCV's dnn module, an implementation independent of
// both the engine and the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/testkit/cv_dnn_conv.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/reference.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

// Runs each convolution row through the engine, once with the processor's kernels and once with
// the baseline ones, and compares the output with OpenCV's. A row becomes a ConvSpec for the
// engine and a RefConvParams for both CvDnnConv and the reference, built from the same drawn
// weights. OpenCV supplies the expected values, while the reference supplies only the magnitudes
// that scale the tolerance.
struct OracleCase {
  const char* name;
  const char* keyword;
  // Input height, width and channels, the number of kernels, kernel size, strides, then the pads
  // in the order top, bottom, left, right.
  int h, w, c, m, kh, kw, sh, sw, pt, pb, pl, pr;
  bool bias, relu;
  // The rows below leave this at 1, so their kernels are dense.
  int dilation = 1;
};

// Separable layers apply each kernel to a single channel. This decides the number of weights
// drawn, the mode of the OpenCV layer and which reference function runs.
bool PerChannel(const std::string& keyword) {
  return keyword.find("Separable") != std::string::npos;
}

TEST(OpenCvOracleTest, FloatConvolutionsAgree) {
  const OracleCase cases[] = {
      {"3x3 over 3 channels stride 2", "Convolution", 17, 22, 3, 16, 3, 3, 2, 2, 1, 1, 1, 1, true,
       false},
      {"3x3 32 to 32", "Convolution", 9, 8, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, true, true},
      {"1x1 over 16, no patches", "Convolution", 5, 7, 16, 24, 1, 1, 1, 1, 0, 0, 0, 0, true, false},
      {"1x1 over 12, patches", "Convolution", 5, 7, 12, 8, 1, 1, 1, 1, 0, 0, 0, 0, false, false},
      {"6 kernels, 5 channels", "Convolution", 8, 6, 5, 6, 3, 3, 1, 1, 1, 1, 1, 1, true, true},
      {"odd pixel count", "Convolution", 5, 5, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, true, false},
      {"5x3 kernel", "ConvolutionFloat", 12, 9, 8, 8, 5, 3, 2, 1, 2, 2, 1, 1, true, false},
      {"V2 pads 0,1,0,1", "ConvolutionV2", 4, 4, 3, 4, 2, 2, 1, 1, 0, 1, 0, 1, true, false},
      {"V2 pads 1,0,2,1 stride 2", "ConvolutionV2", 9, 10, 6, 5, 3, 3, 2, 2, 1, 0, 2, 1, false,
       true},
      {"V2 36 kernels over several patch blocks", "ConvolutionV2", 40, 37, 16, 36, 3, 3, 1, 1, 1, 1,
       1, 1, true, true},
      {"V2 12 kernels, 1x1 over 16, no patches", "ConvolutionV2", 5, 7, 16, 12, 1, 1, 1, 1, 0, 0, 0,
       0, true, false},
      {"V2 20 kernels, two images' worth of pixels in one row", "ConvolutionV2", 1, 23, 8, 20, 3, 3,
       1, 1, 1, 1, 1, 1, false, false},
  };
  // Weights, biases and inputs of all rows come from this one generator, so a change to one row
  // alters the numbers of the rows after it.
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const OracleCase& c : cases) {
    testkit::ConvSpec s;
    s.keyword = c.keyword;
    s.name = "c1";
    s.bottom = "data";
    s.num_kernel = c.m;
    s.kernel_h = c.kh;
    s.kernel_w = c.kw;
    s.stride_h = c.sh;
    s.stride_w = c.sw;
    // Pads are given both as one value per axis and as four sides. Sides differ only in
    // ConvolutionV2 rows, so top and left can stand for the axis in the others.
    s.pad_h = c.pt;
    s.pad_w = c.pl;
    s.pad_top = c.pt;
    s.pad_bottom = c.pb;
    s.pad_left = c.pl;
    s.pad_right = c.pr;
    s.bias = c.bias;
    s.relu = c.relu;
    s.dilation_h = s.dilation_w = c.dilation;
    const int per_kernel = PerChannel(c.keyword) ? 1 : c.c;
    // The first row draws 16 * 3 * 3 * 3 = 432 weights.
    for (int i = 0; i < c.m * c.kh * c.kw * per_kernel; ++i)
      s.weights.push_back(d(gen));
    // There is one entry per kernel even without a bias; it is then zero and takes no draw from
    // the generator.
    for (int i = 0; i < c.m; ++i)
      s.bias_values.push_back(c.bias ? d(gen) : 0.0);
    testkit::NetBuilder net;
    net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
    net.AddConv(s);

    // Each case with the kernels for this processor and again with the baseline ones (the
    // direct kernel and the matrix product instead of the packed kernel).
    for (bool baseline : {false, true}) {
      LimitKernelsToBaseline(baseline);
      Thrustor t;
      auto weights = net.Weights();
      const int init = t.Init(net.Description(), weights.data(), weights.size(), {"c1"});
      // The limit is lifted before the ASSERT, which leaves the test on failure and would
      // otherwise keep the baseline in force for later tests.
      LimitKernelsToBaseline(false);
      ASSERT_EQ(init, 0) << c.name;
      // Drawn inside the loop, so the baseline pass gets different input values from the first
      // pass.
      std::vector<float> input(c.h * c.w * c.c);
      for (float& v : input)
        v = d(gen);
      BlobView in = t.GetOutput("data");
      std::copy(input.begin(), input.end(), static_cast<float*>(in.data));
      ASSERT_EQ(t.Forward(), 0);
      BlobView out = t.GetOutput("c1");

      testkit::RefConvParams p;
      p.m = c.m;
      p.kh = c.kh;
      p.kw = c.kw;
      p.sh = c.sh;
      p.sw = c.sw;
      p.pt = c.pt;
      p.pb = c.pb;
      p.pl = c.pl;
      p.pr = c.pr;
      p.relu = c.relu;
      p.dh = p.dw = c.dilation;
      // The spec holds doubles that were drawn as floats, so casting back loses nothing and OpenCV
      // gets the same weights as the engine.
      for (double v : s.weights)
        p.weights.push_back(static_cast<float>(v));
      for (double v : s.bias_values)
        p.bias.push_back(static_cast<float>(v));
      testkit::CvDnnConv oracle(p, c.c, c.bias, PerChannel(c.keyword));
      // Run fills these with OpenCV's own output size. For the first row, 17x22 with pads of 1, a
      // 3x3 kernel and stride 2, that is (17+2-3)/2+1 = 9 by (22+2-3)/2+1 = 11.
      int32_t oh = 0, ow = 0;
      std::vector<float> want = oracle.Run(input, 1, c.h, c.w, &oh, &ow);
      // The shapes are checked first, since the loop below compares by flat index and means
      // nothing if the layouts differ.
      ASSERT_EQ(out.height, oh) << c.name;
      ASSERT_EQ(out.width, ow) << c.name;
      ASSERT_EQ(out.channel, c.m) << c.name;
      // Magnitudes for the tolerance come from the reference.
      testkit::RefTensor ref_in;
      ref_in.n = 1;
      ref_in.h = c.h;
      ref_in.w = c.w;
      ref_in.c = c.c;
      ref_in.v.assign(input.begin(), input.end());
      ref_in.mag.assign(input.size(), 0.0);
      testkit::RefTensor ref = PerChannel(c.keyword) ? testkit::RefDepthwise(ref_in, p, false, 0)
                                                     : testkit::RefConvolution(ref_in, p);
      const float* got = static_cast<const float*>(out.data);
      for (size_t i = 0; i < want.size(); ++i) {
        // A sum of products can cancel to almost nothing while its rounding error follows the size
        // of the products. The limit therefore scales with the magnitude: at 10 it is 2.01e-4, and
        // near zero the constant 1e-6 remains.
        ASSERT_LE(std::fabs(got[i] - want[i]), 2e-5 * ref.mag[i] + 1e-6)
            << c.name << (baseline ? " (baseline)" : "") << " element " << i << ": " << got[i]
            << " vs " << want[i];
      }
    }
  }
}

}  // namespace
}  // namespace nexel
