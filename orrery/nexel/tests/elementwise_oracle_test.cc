// Eltwise, EltwiseProd, SEScale, Fusion and MatrixMul over float blobs checked against
// OpenCV's dnn module: its "Eltwise" sum (with coefficients) and product, its "Scale" layer
// (per-channel scale, and scale 1 with a bias for the per-channel sum) and its
// "InnerProduct" with the second matrix as the weights.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace {

using testkit::NetBuilder;

// Every element within 1e-5 of the sum of the magnitudes of its terms (plus 1e-6).
void ExpectClose(const std::vector<float>& got,
                 const std::vector<float>& want,
                 const std::vector<double>& mag,
                 const std::string& name) {
  // A failed ASSERT returns from this helper alone, so the loop below never indexes want past its
  // end, and the calling test goes on to its next case.
  ASSERT_EQ(got.size(), want.size()) << name;
  size_t bad = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // The subtraction is done in double, so it adds no float rounding of its own. bad++ is reached
    // only for an element out of tolerance: the counter holds the full number of such elements
    // while just the first three are printed. A magnitude of 4 allows a difference of 4.1e-5.
    if (std::fabs(double{got[i]} - want[i]) > 1e-5 * mag[i] + 1e-6 && bad++ < 3)
      ADD_FAILURE() << name << " at " << i << ": " << got[i] << " against " << want[i];
  }
  EXPECT_EQ(bad, 0u) << name;
}

TEST(ElementwiseOracleTest, SumAndProductAgreeWithDnnEltwise) {
  struct Case {
    const char* name;
    const char* keyword;
    int h, w, c;
    int fl_a, fl_b;  // the inputs' fraction lengths; the sum's coefficients are 2^-fl
  } cases[] = {
      {"sum of raw values", "Eltwise", 5, 7, 16, 0, 0},
      {"sum with coefficients 1/4 and 2", "Eltwise", 3, 4, 5, 2, -1},
      {"product", "EltwiseProd", 4, 6, 8, 0, 0},
  };
  // One seeded generator feeds the cases in turn, so failures repeat from run to run, but adding
  // or reordering cases changes the inputs of those after it.
  std::mt19937 gen(5);
  for (const Case& c : cases) {
    const size_t n = static_cast<size_t>(c.h) * c.w * c.c;
    const std::vector<float> a = testkit::UniformFloats(n, -2.0f, 2.0f, &gen);
    const std::vector<float> b = testkit::UniformFloats(n, -2.0f, 2.0f, &gen);
    NetBuilder net;
    net.AddInput("data0", 1, c.h, c.w, c.c, 4, c.fl_a, 0);
    net.AddInput("data1", 1, c.h, c.w, c.c, 4, c.fl_b, 0);
    // The last 0 switches ReLU off. Both keywords apply it when the field is absent, and the dnn
    // layer used for comparison keeps negatives.
    net.AddLine(std::string(c.keyword) + " e data0 data1 e 4 0 0");
    const std::vector<float> got = testkit::RunEngineFloat(net, "e", {a, b}, {"data0", "data1"});

    const bool sum = std::string(c.keyword) == "Eltwise";
    // fl 2 and -1 give the coefficients 0.25 and 2; two zeros give 1 and 1, the plain sum. The
    // product case passes no coefficients and relies on both lengths being 0.
    const double ca = std::ldexp(1.0, -c.fl_a), cb = std::ldexp(1.0, -c.fl_b);
    cv::dnn::LayerParams lp;
    lp.set("operation", sum ? "sum" : "prod");
    if (sum) {
      const double coeffs[] = {ca, cb};
      lp.set("coeff", cv::dnn::DictValue::arrayReal(coeffs, 2));
    }
    const std::vector<float> want =
        testkit::RunDnnLayer(lp, "Eltwise", {a, b}, {c.c, c.c}, 1, c.h, c.w);
    std::vector<double> mag(n);
    // Absolute terms keep the tolerance from vanishing when they cancel: 2 and -1.999 add up to
    // 0.001 but carry a magnitude of 3.999.
    for (size_t i = 0; i < n; ++i)
      mag[i] = sum ? std::fabs(a[i] * ca) + std::fabs(b[i] * cb) : std::fabs(a[i] * b[i]);
    ExpectClose(got, want, mag, c.name);
  }
}

TEST(ElementwiseOracleTest, PerChannelScaleAndSumAgreeWithDnnScale) {
  struct Case {
    const char* name;
    const char* keyword;
    int h, w, c;
  } cases[] = {
      {"SEScale over 24 channels", "SEScale", 6, 5, 24},
      {"SEScale over 3 channels", "SEScale", 7, 4, 3},
      {"Fusion over 16 channels", "Fusion", 5, 6, 16},
  };
  std::mt19937 gen(9);
  for (const Case& c : cases) {
    const size_t n = static_cast<size_t>(c.h) * c.w * c.c;
    const std::vector<float> x = testkit::UniformFloats(n, -2.0f, 2.0f, &gen);
    const std::vector<float> v = testkit::UniformFloats(c.c, -1.5f, 1.5f, &gen);
    const bool scale = std::string(c.keyword) == "SEScale";
    NetBuilder net;
    net.AddInput("data0", 1, c.h, c.w, c.c, 4, 0, 0);
    net.AddInput("data1", 1, 1, 1, c.c, 4, 0, 0);
    // No relu field here: these two layers then keep negatives, unlike Eltwise and EltwiseProd, so
    // the result can be compared with Scale directly.
    net.AddLine(std::string(c.keyword) + " s data0 data1 s 4 0");
    const std::vector<float> got = testkit::RunEngineFloat(net, "s", {x, v}, {"data0", "data1"});

    // The vector as the layer's parameters: scale v, or scale 1 and bias v.
    cv::dnn::LayerParams lp;
    // Scale takes its blobs in order, the scale first and then the bias, so the sum needs a vector
    // of ones in front of v.
    lp.set("bias_term", !scale);
    if (scale) {
      lp.blobs = {testkit::RowMat(v)};
    } else {
      lp.blobs = {testkit::RowMat(std::vector<float>(c.c, 1.0f)), testkit::RowMat(v)};
    }
    const std::vector<float> want = testkit::RunDnnLayer(lp, "Scale", {x}, {c.c}, 1, c.h, c.w);
    std::vector<double> mag(n);
    // Channels vary fastest in the engine's layout, so element i belongs to channel i % c: with 3
    // channels, element 7 uses v[1].
    for (size_t i = 0; i < n; ++i)
      mag[i] = scale ? std::fabs(x[i] * v[i % c.c]) : std::fabs(x[i]) + std::fabs(v[i % c.c]);
    ExpectClose(got, want, mag, c.name);
  }
}

TEST(ElementwiseOracleTest, MatrixProductAgreesWithDnnInnerProduct) {
  struct Case {
    const char* name;
    int ah, aw, ac, ta;
    int bh, bw, bc, tb;
  } cases[] = {
      {"1x4x4x8 by 1x2x5x8", 4, 4, 8, 0, 2, 5, 8, 0},
      {"both read transposed", 4, 4, 8, 1, 4, 4, 6, 1},
      {"the second read transposed", 2, 5, 8, 0, 2, 4, 5, 1},
  };
  std::mt19937 gen(13);
  for (const Case& c : cases) {
    // A blob is read as a matrix of h * w rows by c columns. With the transposes applied, the
    // cases are 16x8 by 10x8, giving 16x10; 8x16 by 6x16, giving 8x6; and 10x8 by 5x8, giving
    // 10x5.
    const int a_rows = c.ah * c.aw, b_rows = c.bh * c.bw;
    const std::vector<float> a = testkit::UniformFloats(a_rows * c.ac, -1.0f, 1.0f, &gen);
    const std::vector<float> b = testkit::UniformFloats(b_rows * c.bc, -1.0f, 1.0f, &gen);
    NetBuilder net;
    net.AddInput("data0", 1, c.ah, c.aw, c.ac, 4, 0, 0);
    net.AddInput("data1", 1, c.bh, c.bw, c.bc, 4, 0, 0);
    net.AddLine("MatrixMul mm data0 " + std::to_string(c.ta) + " data1 " + std::to_string(c.tb) +
                " mm 4 0");
    const std::vector<float> got = testkit::RunEngineFloat(net, "mm", {a, b}, {"data0", "data1"});

    // A' (m x k) and B' (n x k) as the layer reads them; dnn computes A' x B'^T with B' as
    // the inner product's weights.
    auto matrix = [](const std::vector<float>& x, int rows, int cols, bool t) {
      if (!t)
        return x;
      std::vector<float> out(x.size());
      // Element (i, k) of a rows x cols matrix lands at (k, i) of a cols x rows one, whose row
      // length is rows.
      for (int i = 0; i < rows; ++i)
        for (int k = 0; k < cols; ++k)
          out[static_cast<size_t>(k) * rows + i] = x[static_cast<size_t>(i) * cols + k];
      return out;
    };
    const std::vector<float> am = matrix(a, a_rows, c.ac, c.ta);
    const std::vector<float> bm = matrix(b, b_rows, c.bc, c.tb);
    const int m = c.ta ? c.ac : a_rows;
    // k is taken from A alone; the weights built below are right only while B' has the same k,
    // which the shapes of each case must ensure.
    const int k = c.ta ? a_rows : c.ac;
    const int n = c.tb ? c.bc : b_rows;
    cv::dnn::LayerParams lp;
    lp.set("num_output", n);
    lp.set("bias_term", false);
    lp.set("axis", 1);
    // A Mat allocated this way is continuous, so the row-major values of B' can be copied in one
    // run.
    cv::Mat weights(n, k, CV_32F);
    std::copy(bm.begin(), bm.end(), weights.ptr<float>());
    lp.blobs = {weights};
    // The m rows of A' go in as a batch of m items with k channels of 1x1, and axis 1 turns each
    // item into one row of the product.
    const std::vector<float> want = testkit::RunDnnLayer(lp, "InnerProduct", {am}, {k}, m, 1, 1);
    std::vector<double> mag(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        for (int q = 0; q < k; ++q)
          mag[static_cast<size_t>(i) * n + j] +=
              std::fabs(am[static_cast<size_t>(i) * k + q] * bm[static_cast<size_t>(j) * k + q]);
    ExpectClose(got, want, mag, c.name);
  }
}

}  // namespace
}  // namespace nexel
