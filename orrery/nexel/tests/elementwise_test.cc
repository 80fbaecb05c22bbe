// The element-wise and fusion layers (Eltwise, EltwiseProd, Fusion, SEScale, MatrixMul):
// networks checked against the double-precision reference, values the formulas fix exactly
// (layers driven directly, including the integer blobs no network input produces), and what
// Init refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/layers/elementwise.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/tests/direct_layer.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

using testkit::NetBuilder;

// The seed depends on the shape and fl but not on the name: a and b with 8 outputs, 4 inputs and
// fl 0 both get 8 * 37 + 4 + 0 = 300. fl becomes the fraction length of the blob that the layer
// under test reads.
testkit::ConvSpec Conv(const std::string& name, const std::string& bottom, int m, int c, int fl) {
  return testkit::FilledPointwiseConv(name, bottom, m, c, fl,
                                      static_cast<uint32_t>(m * 37 + c + fl));
}

// Each network is built in its own scope, copied into the list and then run against the reference
// with one seed. Convolutions in front of the layer under test give it computed bottoms, and those
// behind it check that a later layer can read its top.
TEST(ElementwiseLayersTest, NetworksMatchTheReference) {
  struct Case {
    std::string name;
    NetBuilder net;
  };
  std::vector<Case> cases;
  {
    NetBuilder net;
    net.AddInput("data", 1, 5, 6, 4, 4, 0, 0);
    net.AddConv(Conv("a", "data", 8, 4, 0));
    net.AddConv(Conv("b", "data", 8, 4, 0));
    // With the relu field left out, negative sums become 0 before the convolution called after
    // reads them.
    net.AddLine("Eltwise e a b e 4 0");
    net.AddConv(Conv("after", "e", 4, 8, 0));
    cases.push_back({"Eltwise of two convolutions (ReLU by default), then a convolution", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 3, 5, 4, 0, 0);
    net.AddConv(Conv("a", "data", 7, 5, 2));
    net.AddConv(Conv("b", "data", 7, 5, -1));
    // The three sums read the same bottoms, at fl 2 and -1: a float top without ReLU, a type 2 top
    // at fl 3 without it, and a type 1 top at fl 2 with the default ReLU.
    net.AddLine("Eltwise e a b e 4 0 0");
    net.AddLine("Eltwise q a b q 2 3 0");
    net.AddLine("Eltwise r a b r 1 2");
    cases.push_back({"Eltwise of bottoms with fraction lengths, float and fixed-point tops", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 3, 6, 4, 0, 0);
    net.AddConv(Conv("a", "data", 6, 6, 0));
    net.AddConv(Conv("b", "data", 6, 6, 0));
    net.AddConv(Conv("c", "data", 6, 6, 1));
    net.AddLine("EltwiseProd p a b p 4 0 0");
    // c brings fl 1, so this product scales its operands by 1 and 1/2, where the one above
    // multiplies raw values. The missing relu field turns ReLU on.
    net.AddLine("EltwiseProd q a c q 4 0");
    net.AddConv(Conv("after", "q", 3, 6, 0));
    cases.push_back({"EltwiseProd raw and with a fraction length, ReLU off and on", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 4, 6, 4, 0, 0);
    net.AddConv(Conv("f", "data", 8, 6, 0));
    // The inner product reads the whole of f, 4 * 4 * 8 = 128 values, so 128 stands where a
    // convolution would have its input channels. Just the keyword is changed on an otherwise ready
    // spec.
    testkit::ConvSpec ip = Conv("v", "f", 8, 4 * 4 * 8, 0);
    ip.keyword = "InnerProduct";
    net.AddConv(ip);
    net.AddLine("Sigmoid s v s 4 0");
    net.AddLine("SEScale se f s se 4 0 1");
    // The top is declared as fused, yet the convolution called next asks for fz: a Fusion result
    // is found under the layer's name.
    net.AddLine("Fusion fz f v fused 4 0");
    net.AddConv(Conv("after", "se", 4, 8, 0));
    net.AddConv(Conv("next", "fz", 4, 8, 0));
    cases.push_back(
        {"A squeeze-and-excitation block, and a Fusion read under its layer name", net});
  }
  {
    NetBuilder net;
    // Two items per batch would expose a per-channel vector taken from item 0 for both, and 13
    // channels are no multiple of 4, 8 or 16, so a vectorised loop has a tail to handle.
    net.AddInput("data0", 2, 3, 4, 13, 4, 0, 0);
    net.AddInput("data1", 2, 1, 1, 13, 4, 0, 0);
    net.AddLine("Fusion fu data0 data1 fu 4 0 1");
    net.AddLine("SEScale se data0 data1 se 4 0");
    // Naming data0 twice binds one blob as both bottoms, so the result is twice each input value.
    net.AddLine("Eltwise e data0 data0 e 4 0 0");
    cases.push_back({"Two batch items of 13 channels: each with its own per-channel vector", net});
  }
  {
    NetBuilder net;
    net.AddInput("data0", 1, 4, 4, 8, 4, 0, 0);
    net.AddInput("data1", 1, 2, 5, 8, 4, 0, 0);
    net.AddInput("data2", 1, 4, 4, 6, 4, 0, 0);
    net.AddInput("data3", 1, 2, 4, 5, 4, 0, 0);
    // Rows are h * w and columns are c, or the reverse when the flag after a name is 1. mm is 16x8
    // by 10x8 and gives 16x10, which is why the convolution below takes 10 channels; tt is 8x16 by
    // 6x16 and gives 8x6; ab is 10x8 by 5x8 and gives 10x5.
    net.AddLine("MatrixMul mm data0 0 data1 0 mm 4 0");
    net.AddLine("MatrixMul tt data0 1 data2 1 tt 4 0");
    net.AddLine("MatrixMul ab data1 0 data3 1 ab 4 0");
    net.AddConv(Conv("after", "mm", 3, 10, 0));
    cases.push_back({"MatrixMul plain, both transposed, and B transposed", net});
  }
  for (Case& c : cases) {
    // An empty string means that the outputs agreed; any other text describes the mismatch and is
    // shown with the case name.
    EXPECT_EQ(testkit::MismatchWithReference(c.net, 7), "") << c.name;
  }
}

// Widens a blob's elements to double by its own type code: 1 is read as int8, 2 as int16 and the
// rest as float. Each of these converts to double exactly, so the results can be compared without
// a tolerance.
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

// Runs each layer directly on small inputs whose results can be worked out by hand. Inputs and
// wanted values are exactly representable, which is why equality is demanded.
TEST(ElementwiseLayersTest, ValuesTheFormulasFix) {
  // values holds the stored elements, not the real ones: in a fixed-point blob the real value is
  // the element times 2^-fl, so an int8 5 at fl 1 stands for 2.5 and a 95 at fl -1 for 190.
  struct Bottom {
    const char* name;
    int h, w, c, type, fl;
    std::vector<double> values;
    // Placed last so that single-item cases can leave it out. With 2, values lists the elements of
    // item 0 first and then those of item 1.
    int num = 1;
  };
  // Fraction lengths enter differently by layer. Eltwise and EltwiseProd scale float bottoms by
  // 2^-fl: 6 at fl 1 plus 4 at fl 0 is 3 + 4 = 7, and 4 at fl 1 times 4 at fl 2 is 2 * 1 = 2.
  // Fusion adds float bottoms as they are, so 1 at fl 3 plus -2 at fl 5 is -1.
  struct Case {
    const char* name;
    std::shared_ptr<Layer> layer;
    std::vector<Bottom> bottoms;
    std::string line;
    std::string top;  // the name the result is published under
    // Fixed-point Fusion rounds halves up and then clamps. In the int8 case -5/2 + 0 = -2.5 gives
    // -2, 2.5 gives 3, 63.5 + 190 = 253.5 gives 254 and then 127, and -64 - 192 = -256 gives -128.
    // For int16 the lower limit is -2047, not the minimum of the type: (-1000 - 1) * 4 = -4004
    // gives -2047.
    std::vector<double> want;
    // The type the blob must report, which can differ from the one in the line: Eltwise declared
    // with top type 1 or 2 still stores floats, scaled by 2^fl but not rounded. So 1.5 at fl 3 is
    // 12.0, and 0.25 at fl 1 stays 0.5.
    int top_type;
    int top_fl;
  } cases[] = {
      {"Eltwise without the relu field applies ReLU",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 2, 4, 0, {1, -3}}, {"b", 1, 1, 2, 4, 0, {1, 1}}},
       "Eltwise e a b e 4 0",
       "e",
       {2, 0},
       4,
       0},
      {"Eltwise with relu 0 keeps negatives",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 2, 4, 0, {1, -3}}, {"b", 1, 1, 2, 4, 0, {1, 1}}},
       "Eltwise e a b e 4 0 0",
       "e",
       {2, -2},
       4,
       0},
      {"Eltwise float bottoms with fl 0 add the raw values",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 1, 4, 0, {6}}, {"b", 1, 1, 1, 4, 0, {4}}},
       "Eltwise e a b e 4 0 0",
       "e",
       {10},
       4,
       0},
      {"Eltwise with one fl nonzero dequantises both",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 1, 4, 1, {6}}, {"b", 1, 1, 1, 4, 0, {4}}},
       "Eltwise e a b e 4 0 0",
       "e",
       {7},
       4,
       0},
      {"Eltwise to a declared int16 top at fl 3: 1.0 + 0.5 gives 12.0",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 1, 4, 0, {1.0}}, {"b", 1, 1, 1, 4, 0, {0.5}}},
       "Eltwise e a b e 2 3",
       "e",
       {12.0},
       4,
       3},
      {"Eltwise to a declared top stays unrounded",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 1, 4, 2, {1.0}}, {"b", 1, 1, 1, 4, 0, {0.0}}},
       "Eltwise e a b e 1 1",
       "e",
       {0.5},
       4,
       1},
      {"Eltwise of int8 bottoms gives their real sum as float",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 2, 1, 1, {5, -7}}, {"b", 1, 1, 2, 1, 0, {-1, 1}}},
       "Eltwise e a b e 4 0 0",
       "e",
       {1.5, -2.5},
       4,
       0},
      {"Eltwise of int16 bottoms with ReLU",
       std::make_shared<EltwiseLayer>(),
       {{"a", 1, 1, 2, 2, 2, {2000, -2000}}, {"b", 1, 1, 2, 2, 0, {1, 1}}},
       "Eltwise e a b e 4 0",
       "e",
       {501, 0},
       4,
       0},
      {"EltwiseProd raw when both fl are 0",
       std::make_shared<EltwiseProdLayer>(),
       {{"a", 1, 1, 2, 4, 0, {3, -2}}, {"b", 1, 1, 2, 4, 0, {4, 5}}},
       "EltwiseProd p a b p 4 0 0",
       "p",
       {12, -10},
       4,
       0},
      {"EltwiseProd dequantises and applies ReLU by default",
       std::make_shared<EltwiseProdLayer>(),
       {{"a", 1, 1, 2, 4, 1, {4, -4}}, {"b", 1, 1, 2, 4, 2, {4, 4}}},
       "EltwiseProd p a b p 4 0",
       "p",
       {2, 0},
       4,
       0},
      {"Fusion int8 to int8 at fl 0: -2.5, 2.5, 254 and -256 round and clamp",
       std::make_shared<FusionLayer>(),
       {{"a", 1, 1, 4, 1, 1, {-5, 5, 127, -128}}, {"v", 1, 1, 4, 1, -1, {0, 0, 95, -96}}},
       "Fusion fu a v top 1 0",
       "fu",
       {-2, 3, 127, -128},
       1,
       0},
      {"Fusion int8 to int8 with ReLU: negatives become 0",
       std::make_shared<FusionLayer>(),
       {{"a", 1, 1, 4, 1, 1, {-5, 5, 127, -128}}, {"v", 1, 1, 4, 1, -1, {0, 0, 95, -96}}},
       "Fusion fu a v top 1 0 1",
       "fu",
       {0, 3, 127, 0},
       1,
       0},
      {"Fusion int16 to int16 at fl 2 clamps at 2047",
       std::make_shared<FusionLayer>(),
       {{"a", 1, 1, 2, 2, 0, {1000, -3, 100, -1000}, 2}, {"v", 1, 1, 2, 2, 0, {100, 2, 2, -1}, 2}},
       "Fusion fu a v top 2 2",
       "fu",
       {2047, -4, 408, -2047},
       2,
       2},
      {"Fusion int8 to a float top",
       std::make_shared<FusionLayer>(),
       {{"a", 1, 1, 2, 1, 2, {5, -9}}, {"v", 1, 1, 2, 1, 0, {1, 1}}},
       "Fusion fu a v top 4 0",
       "fu",
       {2.25, -1.25},
       4,
       0},
      {"Fusion without the relu field keeps negatives (float, raw values)",
       std::make_shared<FusionLayer>(),
       {{"a", 1, 1, 2, 4, 3, {1, -4, 2, 0.5}, 2}, {"v", 1, 1, 2, 4, 5, {-2, 1, -2, 1}, 2}},
       "Fusion fu a v top 4 0",
       "fu",
       {-1, -3, 0, 1.5},
       4,
       0},
      {"SEScale multiplies by the per-channel vector",
       std::make_shared<SEScaleLayer>(),
       {{"a", 1, 2, 3, 4, 0, {1, -2, 3, 2, 2, 2}}, {"v", 1, 1, 3, 4, 0, {2, 3, -1}}},
       "SEScale se a v se 4 0",
       "se",
       {2, -6, -3, 4, 6, -2},
       4,
       0},
      {"SEScale with ReLU",
       std::make_shared<SEScaleLayer>(),
       {{"a", 1, 1, 3, 4, 0, {1, -2, 3}}, {"v", 1, 1, 3, 4, 0, {2, 3, -1}}},
       "SEScale se a v se 4 0 1",
       "se",
       {2, 0, 0},
       4,
       0},
      // A (2 x 3) = [1 2 3; -1 0 2], B (2 x 3) = [1 1 1; 2 0 -1]: A x B^T = [6 -1; 1 -4].
      {"MatrixMul of float matrices",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 2, 3, 4, 0, {1, 2, 3, -1, 0, 2}}, {"b", 2, 1, 3, 4, 0, {1, 1, 1, 2, 0, -1}}},
       "MatrixMul mm a 0 b 0 mm 4 0",
       "mm",
       {6, -1, 1, -4},
       4,
       0},
      // A read transposed: rows (1, -1), (2, 0), (3, 2); B transposed likewise: (1, 2),
      // (1, 0), (1, -1).
      {"MatrixMul of both transposes",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 2, 3, 4, 0, {1, 2, 3, -1, 0, 2}}, {"b", 2, 1, 3, 4, 0, {1, 1, 1, 2, 0, -1}}},
       "MatrixMul mm a 1 b 1 mm 4 0",
       "mm",
       {-1, 1, 2, 2, 2, 2, 7, 3, 1},
       4,
       0},
      // int8 sums 23 and -9 at fl 2 to fl 1: (23 + 1) >> 1 = 12, (-9 + 1) >> 1 = -4.
      {"MatrixMul int8 rounds when narrowing",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 1, 2, 1, 1, {3, 2}}, {"b", 2, 1, 2, 1, 1, {5, 4, -1, -3}}},
       "MatrixMul mm a 0 b 0 mm 1 1",
       "mm",
       {12, -4},
       1,
       1},
      // Sums 23 and -9 at fl 0 to fl 3: 184 and -72 clamp to 127 and -72.
      {"MatrixMul int8 clamps when widening",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 1, 2, 1, 0, {3, 2}}, {"b", 2, 1, 2, 1, 0, {5, 4, -1, -3}}},
       "MatrixMul mm a 0 b 0 mm 1 3",
       "mm",
       {127, -72},
       1,
       3},
      // int16 A read transposed: rows (1, 3), (2, 4) against (1, -1).
      {"MatrixMul int16 with A transposed",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 2, 2, 2, 0, {1, 2, 3, 4}}, {"b", 1, 1, 2, 2, 0, {1, -1}}},
       "MatrixMul mm a 1 b 0 mm 2 0",
       "mm",
       {-2, -2},
       2,
       0},
      // int8 B read transposed: rows (1, 4), (2, 5), (3, 6) against (1, 2).
      {"MatrixMul int8 with B transposed",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 1, 2, 1, 0, {1, 2}}, {"b", 1, 2, 3, 1, 0, {1, 2, 3, 4, 5, 6}}},
       "MatrixMul mm a 0 b 1 mm 1 0",
       "mm",
       {9, 12, 15},
       1,
       0},
      {"MatrixMul int16 clamps at -2047",
       std::make_shared<MatrixMulLayer>(),
       {{"a", 1, 1, 1, 2, 0, {-2000}}, {"b", 1, 1, 1, 2, 0, {2}}},
       "MatrixMul mm a 0 b 0 mm 2 0",
       "mm",
       {-2047},
       2,
       0},
  };
  // A new DirectLayer for each case starts with an empty store, so the cases can reuse the names
  // a, b and v.
  for (const Case& c : cases) {
    DirectLayer d;
    // Bottoms have to be registered before Run, which looks them up by the names in the line.
    for (const Bottom& b : c.bottoms)
      d.AddBottom(b.name, b.h, b.w, b.c, b.type, b.fl, b.values, b.num);
    std::string printed;
    // Without a successful Run there is no result to look up, so the test stops here and shows
    // what the layer printed.
    ASSERT_EQ(d.Run(c.layer.get(), c.line, &printed), 0) << c.name << ": " << printed;
    // The Fusion lines declare a top called top, but the lookup has to use fu, the layer's name.
    const Blob* top = d.Find(c.top);
    ASSERT_NE(top, nullptr) << c.name;
    EXPECT_EQ(top->DataType(), c.top_type) << c.name;
    EXPECT_EQ(top->Fl(), c.top_fl) << c.name;
    // Comparing whole vectors checks the number of elements as well as their values.
    EXPECT_EQ(Values(top), c.want) << c.name;
  }
}

// Checks a sum with a declared fixed-point top, long enough to pass through both the vector loop
// and its tail, against a plain scalar calculation.
TEST(ElementwiseLayersTest, FixedPointSumEqualsTheScalarFormulaOnEveryElement) {
  // 16 elements per vector step, then a tail: 53 elements cover three steps and five more.
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
  // dist yields floats, so storing them as double loses nothing, and casting back, below and in
  // AddBottom, returns the same floats. The expected value is therefore computed from exactly what
  // the layer reads.
  std::vector<double> a(53), b(53);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = dist(gen);
    b[i] = dist(gen);
  }
  struct Case {
    const char* line;
    bool relu;
  } cases[] = {{"Eltwise e a b e 2 5 0", false}, {"Eltwise e a b e 1 5", true}};
  // One formula serves top types 2 and 1, since neither narrows the stored floats. The largest
  // possible result, (3 * 4 + 3 * 0.125) * 32 = 396, would not fit an int8, yet it is expected
  // unclamped.
  for (const Case& c : cases) {
    DirectLayer d;
    d.AddBottom("a", 1, 1, 53, 4, 3, a);
    d.AddBottom("b", 1, 1, 53, 4, -2, b);
    EltwiseLayer layer;
    ASSERT_EQ(d.Run(&layer, c.line), 0) << c.line;
    const float* out = d.Find("e")->FloatData();
    for (size_t i = 0; i < a.size(); ++i) {
      // b at fl -2 is scaled by 2^2 = 4, a at fl 3 by 2^-3 = 0.125, and the sum by 2^5 = 32: a = 1
      // and b = 0.5 give (2 + 0.125) * 32 = 68. Scaling by these powers of two keeps all digits,
      // so the addition is the step that rounds.
      float want = (static_cast<float>(b[i]) * 4.0f + static_cast<float>(a[i]) * 0.125f) * 32.0f;
      if (c.relu && want < 0)
        want = 0;
      // The comparison is exact, so an element handled in the tail must get the same value as the
      // scalar formula just as one from a vector step must.
      EXPECT_EQ(out[i], want) << c.line << " at " << i;
    }
  }
}

// The wanted text pins down which check stopped the load, and the code tells the kinds apart: 1
// for a condition on shapes or types, 3 for a bottom that is missing or a transpose flag other
// than 0 and 1.
TEST(ElementwiseLayersTest, InitRefusesWhatCannotBeReadOrHeld) {
  struct Case {
    const char* name;
    std::shared_ptr<Layer> layer;
    std::string line;
    int result;
    // A fragment searched for in the output, so the words around it can change without breaking
    // the test.
    const char* printed;
  } cases[] = {
      {"Eltwise of different element counts", std::make_shared<EltwiseLayer>(),
       "Eltwise e x z e 4 0", 1, "bottom_blobs_[0]->Count() == bottom_blobs_[1]->Count()"},
      {"Eltwise of different element types", std::make_shared<EltwiseLayer>(),
       "Eltwise e x q e 4 0", 1, "bottoms of one element type"},
      {"Eltwise declaring top type 3", std::make_shared<EltwiseLayer>(), "Eltwise e x x e 3 0", 1,
       "top_type_ == 1 || top_type_ == 2 || top_type_ == 4"},
      {"EltwiseProd declaring a fixed-point top", std::make_shared<EltwiseProdLayer>(),
       "EltwiseProd p x x p 2 3", 1, "top_type_ == 4"},
      {"EltwiseProd of int8 bottoms", std::make_shared<EltwiseProdLayer>(),
       "EltwiseProd p q q p 4 0", 1, "float bottoms"},
      {"Fusion with a vector of 2 x 2", std::make_shared<FusionLayer>(), "Fusion f x x f 4 0", 1,
       "bottom_blobs_[1]->Height() == 1"},
      {"Fusion with a vector of other channels", std::make_shared<FusionLayer>(),
       "Fusion f x w f 4 0", 1, "bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()"},
      {"Fusion with a vector of another batch size", std::make_shared<FusionLayer>(),
       "Fusion f x n2 f 4 0", 1, "bottom_blobs_[0]->Num() == bottom_blobs_[1]->Num()"},
      {"Fusion of float bottoms to an int8 top", std::make_shared<FusionLayer>(),
       "Fusion f x v f 1 2", 1, "a float top (top type 4) for float bottoms"},
      {"Fusion of int16 bottoms to an int8 top", std::make_shared<FusionLayer>(),
       "Fusion f h hv f 1 2", 1, "a fixed-point top of the bottoms' element type"},
      {"SEScale declaring an int8 top", std::make_shared<SEScaleLayer>(), "SEScale s x v s 1 2", 1,
       "top_type_ == 4"},
      {"SEScale of int16 bottoms", std::make_shared<SEScaleLayer>(), "SEScale s h hv s 4 0", 1,
       "float bottoms"},
      {"MatrixMul with inner sizes 4 and 6", std::make_shared<MatrixMulLayer>(),
       "MatrixMul m x 0 y 0 m 4 0", 1, "the inner sizes of both matrices agree"},
      {"MatrixMul with a transpose flag of 2", std::make_shared<MatrixMulLayer>(),
       "MatrixMul m x 2 x 0 m 4 0", 3, "transpose flags 0 or 1"},
      {"MatrixMul of float bottoms to an int8 top", std::make_shared<MatrixMulLayer>(),
       "MatrixMul m x 0 x 0 m 1 0", 1, "bottoms of the top's element type"},
      {"Eltwise missing bottom", std::make_shared<EltwiseLayer>(), "Eltwise e x nothing e 4 0", 3,
       "Can not find layer name = nothing !!!"},
      {"Fusion missing bottom", std::make_shared<FusionLayer>(), "Fusion f nothing v f 4 0", 3,
       "Can not find layer name = nothing !!!"},
      {"MatrixMul missing bottom", std::make_shared<MatrixMulLayer>(),
       "MatrixMul m x 0 nothing 0 m 4 0", 3, "m  bottom error name = nothing"},
  };
  for (const Case& c : cases) {
    DirectLayer d;
    // The empty lists leave the elements unwritten; these lines are refused before Forward, so
    // just shapes and types count. x is the ordinary float bottom: 16 elements, or 4 rows of 4
    // when read as a matrix.
    d.AddBottom("x", 2, 2, 4, 4, 0, {});
    // As a matrix this has 3 rows of 6, so it cannot be multiplied with the 4 columns of x.
    d.AddBottom("y", 1, 3, 6, 4, 0, {});
    // 12 elements against the 16 of x.
    d.AddBottom("z", 2, 2, 3, 4, 0, {});
    // A per-channel vector for 3 channels, one short of the 4 in x; v below is the one that fits.
    d.AddBottom("w", 1, 1, 3, 4, 0, {});
    d.AddBottom("v", 1, 1, 4, 4, 0, {});
    // Differs from v in the batch size alone, so the refusal has to come from the Num condition.
    d.AddBottom("n2", 1, 1, 4, 4, 0, {}, 2);
    // Has the shape of x but holds int8, so pairing the two fails on the element type and not on
    // the count.
    d.AddBottom("q", 2, 2, 4, 1, 0, {});
    // h and hv fit each other in shape and type, so a refusal of the pair comes from the declared
    // top or from the layer's need for float bottoms.
    d.AddBottom("h", 2, 2, 4, 2, 0, {});
    d.AddBottom("hv", 1, 1, 4, 2, 0, {});
    std::string printed;
    EXPECT_EQ(d.Run(c.layer.get(), c.line, &printed), c.result) << c.name;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
  }
}

TEST(ElementwiseLayersTest, FusionPublishesUnderItsLayerName) {
  // A consumer naming the Fusion's top name finds nothing; one naming the layer loads.
  struct Case {
    const char* consumer;
    bool loads;
  } cases[] = {{"Eltwise e data0 topname e 4 0", false}, {"Eltwise e data0 fu e 4 0", true}};
  for (const Case& c : cases) {
    NetBuilder net;
    net.AddInput("data0", 1, 2, 2, 3, 4, 0, 0);
    net.AddInput("data1", 1, 1, 1, 3, 4, 0, 0);
    net.AddLine("Fusion fu data0 data1 topname 4 0");
    net.AddLine(c.consumer);
    Thrustor t;
    // This network has no weights; the one-byte vector provides a non-null pointer to go with the
    // length 0.
    const std::vector<uint8_t> none(1, 0);
    testing::internal::CaptureStdout();
    const int r = t.Init(net.Description(), none.data(), 0, {"e"});
    // The capture ends before the expectations, otherwise their failure messages would be
    // swallowed along with the load's output.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r == 0, c.loads) << c.consumer << ": " << printed;
    if (!c.loads) {
      EXPECT_NE(printed.find("Can not find layer name = topname !!!"), std::string::npos)
          << printed;
    }
  }
}

// CheckParams gives its verdict as printed text. It does not ask for the same things as Init: it
// reports a fixed-point Fusion top at fl 0, while ValuesTheFormulasFix runs an int8 Fusion with
// just such a top.
TEST(ElementwiseLayersTest, CheckParamsNamesTheFirstFailedCondition) {
  struct Case {
    std::shared_ptr<Layer> layer;
    std::string line;
    const char* printed;  // empty when nothing is printed
  } cases[] = {
      {std::make_shared<EltwiseLayer>(), "Eltwise e x x e 2 0", "e parameters error.\ntop = 2\n"},
      {std::make_shared<EltwiseLayer>(), "Eltwise e x x e 2 3", ""},
      {std::make_shared<EltwiseProdLayer>(), "EltwiseProd p x x p 1 3",
       "p parameters error in top_type_ == 4\n"},
      {std::make_shared<FusionLayer>(), "Fusion f x v f 1 0",
       "f parameters error in fl_layer_out_ != 0\n"},
      {std::make_shared<FusionLayer>(), "Fusion f x x f 4 0",
       "f parameters error in bottom_blobs_[1]->Height() == 1\n"},
      {std::make_shared<SEScaleLayer>(), "SEScale s x v s 2 1",
       "s parameters error in top_type_ == 4\n"},
      {std::make_shared<SEScaleLayer>(), "SEScale s x v s 4 0", ""},
  };
  for (const Case& c : cases) {
    DirectLayer d;
    d.AddBottom("x", 2, 2, 4, 4, 0, {});
    // v is a fitting vector for x. The Fusion line that names x twice has a second bottom of
    // height 2 where 1 is required.
    d.AddBottom("v", 1, 1, 4, 4, 0, {});
    // Init may refuse the line; CheckParams only needs it parsed and its bottoms bound.
    std::string ignored;
    d.Run(c.layer.get(), c.line, &ignored);
    // Run has closed its own capture by now. gtest allows one stdout capture at a time, so this
    // one cannot begin before Run returns.
    testing::internal::CaptureStdout();
    c.layer->CheckParams();
    // The whole text is compared, so a further message after the first failed condition would also
    // fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.line;
  }
}

}  // namespace
}  // namespace nexel
