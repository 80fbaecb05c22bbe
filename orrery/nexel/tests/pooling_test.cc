// Pooling, PoolingDown and UpSampling: networks checked against the double-precision
// reference, the integer paths exactly (layers driven directly over int8 and int16
// blobs), the values the formulas fix, and what Init refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orrery/nexel/layers/pooling.h"
#include "orrery/nexel/testkit/reference_layers.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/tests/direct_layer.h"

namespace nexel {
namespace {

// Reads a blob as raw numbers, without applying its fraction length. Each int8, int16 and float
// value is exactly representable as a double, so the exact comparisons below lose nothing.
std::vector<double> Values(const Blob* b) {
  std::vector<double> out(static_cast<size_t>(b->Count()));
  for (size_t i = 0; i < out.size(); ++i) {
    if (b->DataType() == 1)
      out[i] = reinterpret_cast<const int8_t*>(b->Data())[i];
    else if (b->DataType() == 2)
      out[i] = reinterpret_cast<const int16_t*>(b->Data())[i];
    else
      out[i] = b->FloatData()[i];
  }
  return out;
}

// Both bounds are inclusive, so the extreme values of a type can occur. The integers are returned
// as doubles because blobs and reference tensors are filled from doubles.
std::vector<double> RandomInts(size_t n, int low, int high, std::mt19937* gen) {
  std::uniform_int_distribution<int> d(low, high);
  std::vector<double> out(n);
  for (double& v : out)
    v = d(*gen);
  return out;
}

// Wraps the same values a DirectLayer gets as input for the reference functions. v must hold n * h
// * w * c values with the channel running fastest, and mag needs an entry for each of them.
testkit::RefTensor Tensor(int n, int h, int w, int c, int fl, const std::vector<double>& v) {
  testkit::RefTensor t;
  t.n = n;
  t.h = h;
  t.w = w;
  t.c = c;
  t.fl = fl;
  t.v = v;
  t.mag.assign(v.size(), 0.0);
  return t;
}

// The mismatch comes back as text and is empty on agreement, so comparing with "" makes a failure
// print what differed.
TEST(PoolingTest, NetworksAgreeWithTheReference) {
  for (testkit::SuiteCase& c : testkit::PoolingSuite(11)) {
    EXPECT_EQ(testkit::MismatchWithReference(c.net, 4), "") << c.name;
  }
}

// Runs one layer on integer blobs without a network around it. When an integer top has another
// fraction length, int16 MAX shifts by the difference: fl 6 to 4 moves right by 2, fl 2 to 5 moves
// left by 3 and saturates. A float top takes the raw maximum, whereas an average is also scaled by
// 2^-fl, so a raw mean of 1024 at fl 9 gives 2.
TEST(PoolingTest, IntegerAndMixedPathsMatchTheReferenceExactly) {
  struct Case {
    const char* name;
    int bottom_type, bottom_fl;
    const char* line;  // kernel .. pooling word, between the layer name and the bottom
    int h, w, c, low, high;
  } cases[] = {
      {"int8 MAX 3x3/2 pad 1", 1, 3, "3 3 2 2 1 1 1 5 MAX", 7, 9, 5, -128, 127},
      {"int8 AVE 3x3/1 pad 1, rounded half away", 1, 0, "3 3 1 1 1 1 1 0 AVE", 5, 6, 3, -128, 127},
      {"int8 AVE 2x2/2 on odd sizes", 1, 2, "2 2 2 2 0 0 1 2 AVE", 7, 5, 4, -128, 127},
      {"int16 MAX moved right by 2 (rounded)", 2, 6, "2 2 2 2 0 0 2 4 MAX", 6, 6, 3, -32768, 32767},
      {"int16 MAX moved left by 3 (saturates)", 2, 2, "3 3 2 2 1 1 2 5 MAX", 6, 5, 4, -32768,
       32767},
      {"int16 MAX at the same fraction length", 2, 4, "2 3 1 2 1 0 2 4 MAX", 5, 7, 2, -32768,
       32767},
      {"int16 AVE clamped to 2047", 2, 0, "3 3 2 2 1 1 2 0 AVE", 6, 7, 3, -4000, 4000},
      {"float top over int8: raw MAX", 1, 4, "3 3 2 2 1 1 4 0 MAX", 5, 5, 4, -128, 127},
      {"float top over int8: AVE times 2^-fl", 1, 4, "3 3 2 2 1 1 4 0 AVE", 5, 5, 4, -128, 127},
      {"float top over int16: AVE times 2^-fl", 2, 9, "2 2 1 1 0 0 4 0 AVE", 4, 3, 5, -2047, 2047},
      {"float top over int16: raw MAX", 2, 9, "2 2 1 1 1 1 4 0 MAX", 4, 3, 5, -2047, 2047},
  };
  std::mt19937 gen(7);
  for (const Case& c : cases) {
    // The same line is run with both rounding rules. On the 7x5 input with a 2x2 kernel and stride
    // 2 they give 4x3 and 3x2, so only the first has windows that hang over the edge.
    for (const char* keyword : {"Pooling", "PoolingDown"}) {
      // The factor 2 is the batch size, which is passed as the last argument of AddBottom below.
      // It shows that the second item is pooled as well.
      const std::vector<double> in =
          RandomInts(static_cast<size_t>(2) * c.h * c.w * c.c, c.low, c.high, &gen);
      DirectLayer d;
      d.AddBottom("x", c.h, c.w, c.c, c.bottom_type, c.bottom_fl, in, 2);
      std::unique_ptr<PoolingLayer> layer = std::string(keyword) == "Pooling"
                                                ? std::make_unique<PoolingLayer>()
                                                : std::make_unique<PoolingDownLayer>();
      const std::string line = std::string(keyword) + " p " + c.line + " x p";
      ASSERT_EQ(d.Run(layer.get(), line), 0) << c.name << " " << keyword;

      testkit::RefPoolParams p;
      // The reference parameters are read from the very text the layer parses, so the two can't
      // drift apart when a case is edited.
      std::istringstream fields(c.line);
      fields >> p.kh >> p.kw >> p.sh >> p.sw >> p.ph >> p.pw >> p.top_type >> p.top_fl >> p.pool;
      p.round_down = std::string(keyword) == "PoolingDown";
      const testkit::RefTensor want =
          testkit::RefPooling(Tensor(2, c.h, c.w, c.c, c.bottom_fl, in), p);
      const Blob* top = d.Find("p");
      // The shape is asserted before any element, because the loop below indexes the reference by
      // the engine's own count.
      ASSERT_EQ(top->Height(), want.h) << c.name << " " << keyword;
      ASSERT_EQ(top->Width(), want.w) << c.name << " " << keyword;
      EXPECT_EQ(top->DataType(), p.top_type);
      EXPECT_EQ(top->Fl(), p.top_fl);
      const std::vector<double> got = Values(top);
      for (size_t i = 0; i < got.size(); ++i) {
        // Integer tops must match exactly, as rounding and saturation are part of what is tested.
        // Float tops get a small relative and absolute tolerance.
        if (p.top_type == 4)
          ASSERT_NEAR(got[i], want.v[i], 1e-6 * std::fabs(want.v[i]) + 1e-6)
              << c.name << " " << keyword << " element " << i;
        else
          ASSERT_EQ(got[i], want.v[i]) << c.name << " " << keyword << " element " << i;
      }
    }
  }
}

// Each block fixes one rule with numbers that can be checked by hand, independent of the reference
// implementation, which could share a mistake with the layers.
TEST(PoolingTest, ValuesTheFormulasFix) {
  {
    // 7x7, kernel 2, stride 2: 4x4 rounded up, 3x3 rounded down.
    DirectLayer d;
    d.AddBottom("x", 7, 7, 1, 4, 0, std::vector<double>(49, 1.0));
    PoolingLayer up;
    // The size is (7 - 2) / 2 = 2.5, rounded and increased by 1: up gives 3 + 1 = 4, down gives 2
    // + 1 = 3.
    ASSERT_EQ(d.Run(&up, "Pooling u 2 2 2 2 0 0 4 0 MAX x u"), 0);
    EXPECT_EQ(d.Find("u")->Height(), 4);
    EXPECT_EQ(d.Find("u")->Width(), 4);
    PoolingDownLayer down;
    ASSERT_EQ(d.Run(&down, "PoolingDown v 2 2 2 2 0 0 4 0 MAX x v"), 0);
    EXPECT_EQ(d.Find("v")->Height(), 3);
    EXPECT_EQ(d.Find("v")->Width(), 3);
  }
  {
    // AVE 3x3/1 pad 1 on 4x4: the leading pad counts in the divisor, the trailing does not.
    std::vector<double> in(16);
    for (int i = 0; i < 16; ++i)
      in[i] = i + 1;
    DirectLayer d;
    d.AddBottom("x", 4, 4, 1, 4, 0, in);
    PoolingLayer ave;
    ASSERT_EQ(d.Run(&ave, "Pooling a 3 3 1 1 1 1 4 0 AVE x a"), 0);
    const std::vector<double> got = Values(d.Find("a"));
    ASSERT_EQ(got.size(), 16u);
    // The first window covers rows and columns -1 to 1: four real values, but nine cells counting
    // the leading pad. The last window covers 2 to 4 and is cut at 4, so its divisor is the 2 x 2
    // cells left, and 54 / 4 = 13.5.
    EXPECT_FLOAT_EQ(got[0], (1 + 2 + 5 + 6) / 9.0);
    EXPECT_FLOAT_EQ(got[15], (11 + 12 + 15 + 16) / 4.0);
  }
  {
    // MAX of an all-negative window is its maximum; a window wholly in the padding keeps
    // the lowest float. A window wholly past the end averages to 0, not NaN.
    DirectLayer d;
    // With a maximum that started from 0, this window would wrongly give 0 instead of -3.
    d.AddBottom("x", 2, 2, 1, 4, 0, {-5, -3, -4, -7});
    PoolingLayer max;
    ASSERT_EQ(d.Run(&max, "Pooling m 2 2 2 2 0 0 4 0 MAX x m"), 0);
    EXPECT_EQ(Values(d.Find("m")), std::vector<double>({-3}));
    PoolingLayer pad;
    // With pad 1 and stride 2, the 1x1 windows start at -1, 1 and 3, so the first one sees no
    // input value at all.
    ASSERT_EQ(d.Run(&pad, "Pooling q 1 1 2 2 1 1 4 0 MAX x q"), 0);
    EXPECT_EQ(Values(d.Find("q"))[0], -3.40282347e38f);
    PoolingLayer past;
    ASSERT_EQ(d.Run(&past, "Pooling e 1 1 2 2 0 0 4 0 AVE x e"), 0);
    EXPECT_EQ(d.Find("e")->Height(), 2);  // ceil(1 / 2) + 1; the second row starts at 2
    // Only the window at row 0, column 0 lies on the input. The other three have no cells to
    // divide by and must yield 0 without a division.
    EXPECT_EQ(Values(d.Find("e")), std::vector<double>({-5, 0, 0, 0}));
  }
  {
    // int8 AVE rounds half away from zero: (-3 + -2) / 2 = -2.5 -> -3, (3 + 2) / 2 -> 3.
    DirectLayer d;
    // Channels are interleaved, so the two positions are (-3, 3) and (-2, 2), and the averages are
    // -2.5 and 2.5.
    d.AddBottom("x", 1, 2, 2, 1, 0, {-3, 3, -2, 2});
    PoolingLayer ave;
    ASSERT_EQ(d.Run(&ave, "Pooling a 1 2 1 1 0 0 1 0 AVE x a"), 0);
    EXPECT_EQ(Values(d.Find("a")), std::vector<double>({-3, 3}));
  }
  {
    // int16 MAX moved from fl 4 to fl 2: (v + 2) / 4 truncated; 32767 moved left saturates.
    DirectLayer d;
    d.AddBottom("x", 1, 1, 3, 2, 4, {9, -9, 32767});
    PoolingLayer right;
    ASSERT_EQ(d.Run(&right, "Pooling r 1 1 1 1 0 0 2 2 MAX x r"), 0);
    // (9 + 2) / 4 = 2.75 gives 2 and (-9 + 2) / 4 = -1.75 gives -1, so negative values are cut
    // towards zero rather than down. 32767 + 2 no longer fits 16 bits, so the rounding has to be
    // done in a wider type to reach 8192.
    EXPECT_EQ(Values(d.Find("r")), std::vector<double>({2, -1, 8192}));
    PoolingLayer left;
    ASSERT_EQ(d.Run(&left, "Pooling l 1 1 1 1 0 0 2 5 MAX x l"), 0);
    // One fraction bit more doubles the values. 32767 would become 65534 and is held at the int16
    // maximum.
    EXPECT_EQ(Values(d.Find("l")), std::vector<double>({18, -18, 32767}));
  }
  {
    // A pooling word other than MAX or AVE computes nothing.
    DirectLayer d;
    d.AddBottom("x", 2, 2, 1, 4, 0, {1, 2, 3, 4});
    PoolingLayer none;
    // Init accepts the unknown word and returns 0. The top stays at 0 rather than becoming the
    // minimum, 1.
    ASSERT_EQ(d.Run(&none, "Pooling n 2 2 1 1 0 0 4 0 MIN x n"), 0);
    EXPECT_EQ(Values(d.Find("n")), std::vector<double>({0}));
  }
}

// Init must return 1 for bad parameters and 3 for a bottom that doesn't exist. A warning is
// printed but does not change the result: MAX from int8 to float complains and still returns 0.
TEST(PoolingTest, InitRefusesWhatTheKernelsCannotDo) {
  struct Case {
    const char* name;
    int type;
    const char* line;
    int result;
    // Only a fragment is matched, so the rest of a message may change without breaking the test.
    const char* printed;  // part of what is printed
  } cases[] = {
      {"kernel 0", 4, "Pooling p 0 3 1 1 0 0 4 0 MAX x p", 1, "kernel_h >= 1"},
      {"stride 0", 4, "Pooling p 2 2 0 1 0 0 4 0 MAX x p", 1, "stride_h >= 1"},
      {"negative pad", 4, "PoolingDown p 2 2 1 1 0 -1 4 0 AVE x p", 1, "pad_h >= 0"},
      {"kernel beyond the padded bottom", 4, "Pooling p 8 2 1 1 1 0 4 0 MAX x p", 1,
       "kernel no larger than the padded bottom"},
      {"top type 3", 4, "Pooling p 2 2 1 1 0 0 3 0 AVE x p", 1, "top_type == 1"},
      {"int8 top over a float bottom", 4, "Pooling p 2 2 1 1 0 0 1 0 MAX x p", 1,
       "MAX Pooling only supports bottom and top data type same!!!"},
      {"int16 top over an int8 bottom", 1, "Pooling p 2 2 1 1 0 0 2 0 AVE x p", 1,
       "bottom type == top type for an integer top"},
      {"no top name", 4, "Pooling p 2 2 1 1 0 0 4 0 MAX x", 1, "a top name"},
      {"missing bottom", 4, "Pooling p 2 2 1 1 0 0 4 0 MAX nope p", 3,
       "p bottom error name = nope"},
      {"a number beyond 32 bits", 4, "Pooling p 2 2 1 1 0 0 4 99999999999 MAX x p", 1,
       "beyond 32 bits"},
      {"float top over int8 MAX warns and runs", 1, "Pooling p 2 2 1 1 0 0 4 0 MAX x p", 0,
       "MAX Pooling only supports bottom and top data type same!!!"},
      {"up-sampling a missing bottom", 4, "UpSampling u nope u NEAREST", 3,
       "u bottom error name = nope"},
  };
  for (const Case& c : cases) {
    DirectLayer d;
    // The bottom is 5 high, so the kernel of height 8 exceeds 5 + 2 * 1 = 7 even with its pad,
    // while its width of 2 fits the 4 columns.
    d.AddBottom("x", 5, 4, 2, c.type, 0, std::vector<double>(40, 1.0));
    std::unique_ptr<Layer> layer;
    // The keyword of the line picks the class. A PoolingDown line also runs through PoolingLayer
    // here, which is enough because the case is about the pad check and not about rounding.
    if (std::string(c.line).rfind("UpSampling", 0) == 0)
      layer = std::make_unique<UpSampleLayer>();
    else
      layer = std::make_unique<PoolingLayer>();
    std::string printed;
    EXPECT_EQ(d.Run(layer.get(), c.line, &printed), c.result) << c.name;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
  }
}

// Integer weights add up to 512 along each axis, so a blended value is scaled by 512 * 512 =
// 262144 before it is scaled back. For 32767 that is about 8.6e9, beyond 32 bits, which is why
// there are cases near the int16 limits. For int8, 127 * 262144 is about 3.3e7 and fits.
TEST(UpSamplingTest, IntegerInterpolationMatchesTheReferenceExactly) {
  struct Case {
    const char* name;
    int type, low, high, h, w, c;
    const char* mode;
  } cases[] = {
      {"int8 BILINEAR", 1, -128, 127, 3, 5, 4, "BILINEAR"},
      {"int8 LINEAR", 1, -128, 127, 4, 3, 3, "LINEAR"},
      {"int16 BILINEAR at full range (no 32-bit overflow)", 2, 32000, 32767, 3, 4, 2, "BILINEAR"},
      {"int16 LINEAR at full range", 2, -32768, 32767, 2, 5, 3, "LINEAR"},
      {"int16 LINEAR single pixel", 2, -32768, -32000, 1, 1, 2, "LINEAR"},
      {"float BILINEAR", 4, -100, 100, 3, 2, 5, "BILINEAR"},
      {"int8 NEAREST", 1, -128, 127, 2, 3, 3, "NEAREST"},
  };
  std::mt19937 gen(9);
  for (const Case& c : cases) {
    const std::vector<double> in =
        RandomInts(static_cast<size_t>(2) * c.h * c.w * c.c, c.low, c.high, &gen);
    DirectLayer d;
    d.AddBottom("x", c.h, c.w, c.c, c.type, 3, in, 2);
    UpSampleLayer layer;
    ASSERT_EQ(d.Run(&layer, std::string("UpSampling u x u ") + c.mode), 0) << c.name;
    const testkit::RefTensor want =
        testkit::RefUpSample(Tensor(2, c.h, c.w, c.c, 3, in), c.type, c.mode);
    const Blob* top = d.Find("u");
    ASSERT_EQ(top->Height(), 2 * c.h);
    ASSERT_EQ(top->Width(), 2 * c.w);
    // Up-sampling has no type or fraction length on its line, so the top must take both from the
    // bottom. The 3 is the fraction length given to AddBottom above.
    EXPECT_EQ(top->DataType(), c.type);
    EXPECT_EQ(top->Fl(), 3);
    EXPECT_EQ(top->RequestedType(), c.type);
    const std::vector<double> got = Values(top);
    ASSERT_EQ(got.size(), want.v.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // The tolerance follows mag rather than the value itself, because terms of opposite sign can
      // nearly cancel and leave a small result with the rounding error of large ones.
      if (c.type == 4)
        ASSERT_NEAR(got[i], want.v[i], 1e-5 * want.mag[i] + 1e-6) << c.name << " " << i;
      else
        ASSERT_EQ(got[i], want.v[i]) << c.name << " element " << i;
    }
  }
}

TEST(UpSamplingTest, ValuesTheFormulasFix) {
  {
    // One pixel: BILINEAR copies it four times, LINEAR gives 0.75 x 0.75 of it.
    for (const char* mode : {"BILINEAR", "LINEAR"}) {
      DirectLayer d;
      d.AddBottom("x", 1, 1, 1, 4, 0, {8});
      UpSampleLayer layer;
      ASSERT_EQ(d.Run(&layer, std::string("UpSampling u x u ") + mode), 0);
      // BILINEAR repeats the edge pixel for the missing neighbour. LINEAR lets the missing
      // neighbour contribute nothing, so 0.75 remains per axis and 8 becomes 4.5.
      const double want = std::string(mode) == "BILINEAR" ? 8 : 8 * 0.5625;
      EXPECT_EQ(Values(d.Find("u")), std::vector<double>(4, want)) << mode;
    }
  }
  {
    // The row table of 3 rows: indices and integer weights (D, 512 - D).
    DirectLayer d;
    d.AddBottom("x", 3, 1, 1, 1, 0, {1, 2, 3});
    UpSampleLayer layer;
    ASSERT_EQ(d.Run(&layer, "UpSampling u x u BILINEAR"), 0);
    std::vector<int> index, d0;
    for (const UpSampleLayer::TableEntry& e : layer.row_table()) {
      index.push_back(e.index);
      d0.push_back(e.d0);
    }
    // Output row r lies at (r + 0.5) / 2 - 0.5 in the input: -0.25, 0.25, 0.75, 1.25, 1.75 and
    // 2.25. The whole part is the index and d0 is the first row's share of 512, so 0.25 gives 0.75
    // * 512 = 384. The two ends are clamped to rows 0 and 2 with the full weight of 512.
    EXPECT_EQ(index, std::vector<int>({0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(d0, std::vector<int>({512, 384, 128, 384, 128, 512}));
    UpSampleLayer linear;
    ASSERT_EQ(d.Run(&linear, "UpSampling v x v LINEAR"), 0);
    // LINEAR does not clamp: position -0.25 keeps index -1, and w1 = 0.75 is the weight of row 0,
    // the row after it.
    EXPECT_EQ(linear.row_table().front().index, -1);
    EXPECT_FLOAT_EQ(linear.row_table().front().w1, 0.75f);
  }
  {
    // An unknown mode is NEAREST, for every batch item; a top name other than the layer
    // name is reported and replaced by the layer name.
    DirectLayer d;
    d.AddBottom("x", 1, 2, 1, 2, 0, {5, -6, 7, 8}, 2);
    UpSampleLayer layer;
    std::string printed;
    ASSERT_EQ(d.Run(&layer, "UpSampling u x other CUBIC", &printed), 0);
    EXPECT_EQ(layer.mode(), "NEAREST");
    EXPECT_NE(printed.find("ERROR!! layer_name top_name should same u, other!!"),
              std::string::npos);
    EXPECT_EQ(d.Find("other"), nullptr);
    ASSERT_NE(d.Find("u"), nullptr);
    // Each item is 1 high and 2 wide. 5 -6 becomes the row 5 5 -6 -6, written twice, and then the
    // second item follows in the same way.
    EXPECT_EQ(Values(d.Find("u")),
              std::vector<double>({5, 5, -6, -6, 5, 5, -6, -6, 7, 7, 8, 8, 7, 7, 8, 8}));
  }
  {
    // Interpolation covers the first batch item only.
    DirectLayer d;
    d.AddBottom("x", 1, 1, 1, 4, 0, {4, 9}, 2);
    UpSampleLayer layer;
    ASSERT_EQ(d.Run(&layer, "UpSampling u x u BILINEAR"), 0);
    // The four zeros are the second item's output: the top still has room for both items, but the
    // 9 is not used. NEAREST above fills both.
    EXPECT_EQ(Values(d.Find("u")), std::vector<double>({4, 4, 4, 4, 0, 0, 0, 0}));
  }
  {
    // Interpolation tables hold 16-bit indices: taller bottoms are refused.
    DirectLayer d;
    // 32767 is the largest signed 16-bit index, so 32768 rows is the first height to be refused.
    // NEAREST builds no such table and accepts the same bottom.
    d.AddBottom("x", 32768, 1, 1, 1, 0, {});
    UpSampleLayer layer;
    std::string printed;
    EXPECT_EQ(d.Run(&layer, "UpSampling u x u LINEAR", &printed), 1);
    EXPECT_NE(printed.find("below 32768"), std::string::npos) << printed;
    UpSampleLayer nearest;
    EXPECT_EQ(d.Run(&nearest, "UpSampling n x n NEAREST"), 0);
  }
}

}  // namespace
}  // namespace nexel
