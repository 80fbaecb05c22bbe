// The shape layers (Concat, Slice, Shuffle, ShuffleNet, Flatten, Crop, Reshape): networks
// checked against the double-precision reference, the integer requantisation and layouts
// the formulas fix exactly (layers driven directly over int8 and float blobs), and the
// geometry Init refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/kernels/elementwise.h"
#include "orrery/nexel/layers/shape.h"
#include "orrery/nexel/mem_store.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/tests/direct_layer.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

using testkit::NetBuilder;

// Builds a pointwise convolution from c channels to m. The last argument comes from m and c alone
// (3 and 4 give 97), so it does not vary between runs.
testkit::ConvSpec Conv(const std::string& name, const std::string& bottom, int m, int c, int fl) {
  return testkit::FilledPointwiseConv(name, bottom, m, c, fl, static_cast<uint32_t>(m * 31 + c));
}

TEST(ShapeLayersTest, NetworksMatchTheReference) {
  struct Case {
    std::string name;
    NetBuilder net;
  };
  std::vector<Case> cases;
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 5, 4, 4, 0, 0);
    net.AddConv(Conv("a", "data", 3, 4, 0));
    net.AddConv(Conv("b", "data", 5, 4, 0));
    // The line gives the number of bottoms, their names, the top, its type and its fl. The top has
    // 3 + 5 = 8 channels, the input count the next convolution must state.
    net.AddLine("Concat cat 2 a b cat 4 0");
    net.AddConv(Conv("after", "cat", 4, 8, 0));
    cases.push_back({"Concat of 3 and 5 channels, then a convolution", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 3, 4, 4, 0, 0);
    net.AddConv(Conv("a", "data", 4, 4, 2));
    net.AddConv(Conv("b", "data", 2, 4, -1));
    net.AddLine("Concat cat 3 a b data cat 2 0");
    cases.push_back({"Concat to a declared int16 top rescales each bottom", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 4, 16, 4, 0, 0);
    net.AddLine("Slice s0 data 1 0 2 s0 0 s1 0");
    // After the bottom come the axis (1 channels, 2 rows, 3 columns), the count of points, the
    // points, the count of tops, then a name and fl per top. The point 5 cuts 16 channels into 5
    // and 11, so the convolution on t1 takes 11.
    net.AddLine("Slice t0 data 1 1 5 2 t0 0 t1 3");
    net.AddConv(Conv("after", "t1", 4, 11, 0));
    cases.push_back({"Slice channels: halves, and 5 + 11 with a rescaled top", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 10, 3, 2, 4, 0, 0);
    net.AddLine("Slice r0 data 2 0 3 r0 0 r1 1 r2 -1");
    // Two points make three tops because the first top starts at an implied 0.
    net.AddLine("Slice w0 data 3 2 1 2 3 w0 0 w1 0 w2 0");
    cases.push_back({"Slice rows 3/3/4 and columns at points 1, 2", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 2, 6, 4, 0, 0);
    net.AddLine("Shuffle sh 1 2 data sh");
    cases.push_back({"Shuffle 6 channels in 2 groups", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 2, 3, 12, 4, 0, 0);
    // Block size comes before group count: 12 channels are six pairs, two pairs to a group.
    net.AddLine("Shuffle sh 2 3 data sh");
    cases.push_back({"Shuffle 12 channels in 3 groups of pairs", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 3, 4, 4, 0, 0);
    net.AddConv(Conv("a", "data", 8, 4, 0));
    net.AddConv(Conv("b", "data", 8, 4, 0));
    // The first 2 after the bottoms is the block size, the second the number of tops. The bottoms'
    // 16 channels are split evenly, so u1 has 8.
    net.AddLine("ShuffleNet u0 2 a b 2 2 u0 0 u1 2");
    net.AddConv(Conv("after", "u1", 4, 8, 0));
    cases.push_back({"ShuffleNet of 8 channels in blocks of 2", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 4, 5, 4, 0, 0);
    net.AddLine("Flatten f data f");
    // Offsets, then sizes, both in the order rows, columns, channels. The window ends exactly at
    // the bottom's far corner: 1 + 2 = 3, 1 + 3 = 4, 2 + 3 = 5.
    net.AddLine("Crop cr 1 1 2 2 3 3 data cr");
    // Sizes are num, height, width, channels; 0 copies the bottom's size and -1 is inferred, here
    // 60 / (1 x 1 x 5) = 12 rows.
    net.AddLine("Reshape rs 0 -1 1 5 data rs");
    net.AddLine("Reshape same 0 0 0 0 cr same");
    cases.push_back({"Flatten, Crop and Reshape", net});
  }
  // An empty string means agreement; any other text appears in the failure message. EXPECT lets
  // the remaining networks run after one fails.
  for (Case& c : cases) {
    EXPECT_EQ(testkit::MismatchWithReference(c.net, 3), "") << c.name;
  }
}

// Valid for int8 blobs alone, since Count() elements are read as single bytes. Widening to int
// makes gtest print numbers instead of characters.
std::vector<int> Int8s(const Blob* b) {
  const int8_t* p = reinterpret_cast<const int8_t*>(b->Data());
  return std::vector<int>(p, p + b->Count());
}

std::vector<float> Floats(const Blob* b) {
  return std::vector<float>(b->FloatData(), b->FloatData() + b->Count());
}

TEST(ShapeLayersTest, ValuesAndLayoutsTheFormulasFix) {
  {
    // int8 100 from fl 2 to fl 0 gives 25; from fl 0 to fl 1 it is clamped to 127.
    DirectLayer d;
    // The numbers are height, width, channels, type (1 is int8) and fl. A stored 100 at fl 2
    // stands for 100 / 4 = 25; b keeps fl 2, so its -100 passes unchanged.
    d.AddBottom("q", 1, 1, 2, 1, 2, {100, -100});
    SliceLayer down;
    ASSERT_EQ(d.Run(&down, "Slice s q 1 0 2 a 0 b 2"), 0);
    EXPECT_EQ(Int8s(d.Find("a")), std::vector<int>({25}));
    EXPECT_EQ(Int8s(d.Find("b")), std::vector<int>({-100}));
    EXPECT_EQ(d.Find("a")->DataType(), 1);
    DirectLayer u;
    u.AddBottom("q", 1, 1, 2, 1, 0, {100, -100});
    SliceLayer up;
    // One step up in fl doubles the stored number, so 200 and -200 both leave the int8 range and
    // stop at 127 and -128.
    ASSERT_EQ(u.Run(&up, "Slice s q 1 0 2 a 1 b 1"), 0);
    EXPECT_EQ(Int8s(u.Find("a")), std::vector<int>({127}));
    EXPECT_EQ(Int8s(u.Find("b")), std::vector<int>({-128}));
  }
  {
    // A rounded right shift: (v + 2^(k-1)) >> k.
    DirectLayer d;
    // From fl 3 to fl 1, k is 2: (5 + 2) >> 2 = 1, (4 + 2) >> 2 = 1, (1 + 2) >> 2 = 0 and (-5 + 2)
    // >> 2 = -1. A plain shift would turn -5 into -2.
    d.AddBottom("q", 1, 1, 4, 1, 3, {5, 4, 1, -5});
    SliceLayer s;
    ASSERT_EQ(d.Run(&s, "Slice s q 1 0 1 a 1"), 0);
    EXPECT_EQ(Int8s(d.Find("a")), std::vector<int>({1, 1, 0, -1}));
  }
  {
    // Slice of 10 rows into 3 without points: points 0, 3, 6; rows 3, 3, 4.
    DirectLayer d;
    d.AddBottom("x", 10, 1, 1, 4, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    SliceLayer s;
    ASSERT_EQ(d.Run(&s, "Slice s x 2 0 3 a 0 b 0 c 0"), 0);
    // The stored points are the first rows of the tops, with the leading 0 included. The last top
    // runs to the bottom's end and so takes the remainder of 10 / 3.
    EXPECT_EQ(s.slice_point(), std::vector<int32_t>({0, 3, 6}));
    EXPECT_EQ(Floats(d.Find("c")), std::vector<float>({6, 7, 8, 9}));
  }
  {
    // Concat to a declared int16 top of fl 0 from a bottom of fl 2: 8.0 -> 0.25 x 8.5.
    DirectLayer d;
    d.AddBottom("x", 1, 1, 1, 4, 2, {8.0});
    ConcatLayer c;
    ASSERT_EQ(d.Run(&c, "Concat cat 1 x cat 2 0"), 0);
    // The half is added before scaling: (8.0 + 0.5) x 0.25. The fraction is still there because
    // the blob holds floats; the declared int16 shows up in RequestedType().
    EXPECT_EQ(Floats(d.Find("cat")), std::vector<float>({2.125f}));
    EXPECT_EQ(d.Find("cat")->RequestedType(), 2);
  }
  {
    DirectLayer d;
    d.AddBottom("x", 1, 1, 6, 4, 0, {0, 1, 2, 3, 4, 5});
    ShuffleLayer s;
    ASSERT_EQ(d.Run(&s, "Shuffle sh 1 2 x sh"), 0);
    // The groups {0, 1, 2} and {3, 4, 5} are read in turn, one channel from each.
    EXPECT_EQ(Floats(d.Find("sh")), std::vector<float>({0, 3, 1, 4, 2, 5}));
  }
  {
    DirectLayer d;
    d.AddBottom("a", 1, 1, 4, 2, 0, {10, 11, 12, 13});
    d.AddBottom("b", 1, 1, 4, 2, 0, {20, 21, 22, 23});
    ShuffleNetLayer s;
    ASSERT_EQ(d.Run(&s, "ShuffleNet u 2 a b 1 2 t0 0 t1 0"), 0);
    const int16_t* t0 = reinterpret_cast<const int16_t*>(d.Find("t0")->Data());
    const int16_t* t1 = reinterpret_cast<const int16_t*>(d.Find("t1")->Data());
    // Interleaving a and b gives 10 20 11 21 12 22 13 23, and each top takes half of that. t0
    // therefore holds channels 0 and 1 of both bottoms, t1 channels 2 and 3.
    EXPECT_EQ(std::vector<int>(t0, t0 + 4), std::vector<int>({10, 20, 11, 21}));
    EXPECT_EQ(std::vector<int>(t1, t1 + 4), std::vector<int>({12, 22, 13, 23}));
    // Both tops share one window, each rounded up to 16 bytes.
    EXPECT_EQ(s.TopBytes(), 32);
    EXPECT_EQ(d.Find("t1")->Data(), d.Find("t0")->Data() + 16);
  }
  {
    struct Shape {
      const char* line;
      int n, h, w, c;
    } shapes[] = {
        {"Reshape r 0 -1 1 8 x r", 1, 16, 1, 8},
        {"Reshape r 0 0 0 0 x r", 1, 4, 4, 8},
        {"Reshape r 1 2 2 -1 x r", 1, 2, 2, 32},
        {"Reshape r 0 8 -1 2 x r", 1, 8, 8, 2},
    };
    for (const Shape& s : shapes) {
      DirectLayer d;
      // 4 x 4 x 8 = 128 elements. The -1 axes come out as 128 / 8 = 16, 128 / 4 = 32 and 128 / 16
      // = 8.
      d.AddBottom("x", 4, 4, 8, 4, 0, std::vector<double>(128, 1.0));
      ReshapeLayer r;
      ASSERT_EQ(d.Run(&r, s.line), 0) << s.line;
      const Blob* top = d.Find("r");
      EXPECT_EQ(top->Num(), s.n) << s.line;
      EXPECT_EQ(top->Height(), s.h) << s.line;
      EXPECT_EQ(top->Width(), s.w) << s.line;
      EXPECT_EQ(top->Channel(), s.c) << s.line;
    }
  }
}

TEST(ShapeLayersTest, RowSlicesFollowAnInputReshape) {
  // Width comes first here, as in Thrustor::Reshape, while Case below puts height first, as
  // AddInput does. Swapping them in a new entry would still compile.
  struct Step {
    int width, height;
    int rows[3];
  };
  struct Case {
    const char* name;
    int height, width;  // at Init
    // The steps run in order on one Thrustor, so each starts from the state the previous one left.
    // In the first case the area goes from 30 pixels to 21, then to 36.
    std::vector<Step> steps;
  } cases[] = {
      // Points filled from the first height (0, 3, 6 of 10 rows) are refilled for a new
      // height; the last step outgrows the plan.
      {"heights", 10, 3, {{3, 10, {3, 3, 4}}, {3, 7, {2, 2, 3}}, {3, 12, {4, 4, 4}}}},
      // The same area keeps the plan, but 21, 21 and 22 rows of 4 (84, 84, 88 pixels) become
      // 2, 2 and 4 rows of 32 (64, 64, 128): the last slice grows inside the layer's window.
      {"same area, another shape", 64, 4, {{32, 8, {2, 2, 4}}}},
  };
  for (const Case& c : cases) {
    NetBuilder net;
    net.AddInput("data", 1, c.height, c.width, 2, 4, 0, 0);
    net.AddLine("Slice r0 data 2 0 3 r0 0 r1 0 r2 0");
    Thrustor t;
    // The network has no weights, but Init is given a non-null pointer; data() of an empty vector
    // may be null.
    const std::vector<uint8_t> none(1, 0);
    ASSERT_EQ(t.Init(net.Description(), none.data(), 0, {"r0"}), 0) << c.name;
    for (const Step& step : c.steps) {
      ASSERT_EQ(t.Reshape(step.width, step.height), 0) << c.name << " " << step.height;
      const int row = step.width * 2;
      // The pointer is fetched again after each Reshape, since the blobs may have moved. Filling
      // the input with its own indexes lets a top's first and last values show which rows it
      // received.
      float* x = static_cast<float*>(t.GetOutput("data").data);
      for (int i = 0; i < step.height * row; ++i)
        x[i] = static_cast<float>(i);
      ASSERT_EQ(t.Forward(), 0);
      const uint8_t* arena_end = t.impl()->store_->arena_base() + t.impl()->graph_->arena_size();
      int first_row = 0;
      for (int j = 0; j < 3; ++j) {
        BlobView top = t.GetOutput("r" + std::to_string(j));
        EXPECT_EQ(top.height, step.rows[j]) << c.name << " " << step.height << " top " << j;
        const float* p = static_cast<const float*>(top.data);
        const int count = step.rows[j] * row;
        // The end of the arena is also read anew for each step. count comes from the expected
        // rows, so this checks the memory the values below are read from.
        EXPECT_LE(reinterpret_cast<const uint8_t*>(p + count), arena_end)
            << c.name << " " << step.height << " top " << j;
        // With 10 rows of 3 x 2 = 6 floats, the second top starts at row 3: its first value is 18
        // and its last (3 + 3) x 6 - 1 = 35.
        EXPECT_EQ(p[0], static_cast<float>(first_row * row))
            << c.name << " " << step.height << " top " << j;
        EXPECT_EQ(p[count - 1], static_cast<float>((first_row + step.rows[j]) * row - 1))
            << c.name << " " << step.height << " top " << j;
        first_row += step.rows[j];
      }
    }
  }
}

TEST(ShapeLayersTest, InitRefusesGeometryOutsideTheBlobs) {
  struct Case {
    const char* name;
    std::shared_ptr<Layer> layer;
    std::string line;
    // In this table 1 marks refused geometry, 2 an unsupported axis and 3 a bottom that cannot be
    // found.
    int result;
    const char* printed;
  } cases[] = {
      {"crop past the bottom", std::make_shared<CropLayer>(), "Crop c 1 0 0 4 2 2 x c", 1,
       "the crop window inside the bottom"},
      {"crop with a negative offset", std::make_shared<CropLayer>(), "Crop c 0 -1 0 1 1 1 x c", 1,
       "hoffset_ >= 0"},
      {"crop of zero channels", std::make_shared<CropLayer>(), "Crop c 0 0 0 1 1 0 x c", 1,
       "hcropsize_ > 0"},
      {"reshape to another count", std::make_shared<ReshapeLayer>(), "Reshape r 1 3 3 3 x r", 1,
       "the bottom's element count"},
      {"reshape with two inferred axes", std::make_shared<ReshapeLayer>(),
       "Reshape r -1 -1 1 4 x r", 1, "neg_count <= 1"},
      {"reshape to sizes whose product overflows", std::make_shared<ReshapeLayer>(),
       "Reshape r 2147483647 2147483647 2147483647 1 x r", 1, "the bottom's element count"},
      {"reshape that does not divide", std::make_shared<ReshapeLayer>(), "Reshape r 0 -1 1 5 x r",
       1, "the bottom's element count"},
      {"slice along axis 4", std::make_shared<SliceLayer>(), "Slice s x 4 0 2 a 0 b 0", 2,
       "slice_axis_ == 1 || slice_axis_ == 2 || slice_axis_ == 3"},
      {"slice points out of order", std::make_shared<SliceLayer>(),
       "Slice s x 1 2 3 1 3 a 0 b 0 c 0", 1, "slice points increasing within the bottom"},
      {"slice point past the bottom", std::make_shared<SliceLayer>(), "Slice s x 1 1 4 2 a 0 b 0",
       1, "slice points increasing within the bottom"},
      {"slice with more points than tops", std::make_shared<SliceLayer>(),
       "Slice s x 1 2 1 2 2 a 0 b 0", 1, "slice_point_.size() == top_blobs_.size()"},
      {"slice into more tops than channels", std::make_shared<SliceLayer>(),
       "Slice s x 1 0 5 a 0 b 0 c 0 d 0 e 0", 1, "as many channels as tops"},
      {"shuffle in group 0", std::make_shared<ShuffleLayer>(), "Shuffle sh 1 0 x sh", 1,
       "group_ != 0"},
      {"shufflenet of unequal channels", std::make_shared<ShuffleNetLayer>(),
       "ShuffleNet u 2 x y 1 2 a 0 b 0", 1,
       "bottom_blobs_[0]->Channel() == bottom_blobs_[1]->Channel()"},
      {"shufflenet with a block past the half", std::make_shared<ShuffleNetLayer>(),
       "ShuffleNet u 2 x x 3 2 a 0 b 0", 1, "channels a multiple of twice the block size"},
      {"concat of unequal sizes", std::make_shared<ConcatLayer>(), "Concat cat 2 x z cat 4 0", 1,
       "bottoms of the same height and width"},
      {"concat missing bottom", std::make_shared<ConcatLayer>(), "Concat cat 2 x nothing cat 4 0",
       3, "cat concat bottom error name = nothing"},
      {"crop missing bottom", std::make_shared<CropLayer>(), "Crop c 0 0 0 1 1 1 nothing c", 3,
       "Can not find layer name = nothing !!!"},
      {"shufflenet missing bottom", std::make_shared<ShuffleNetLayer>(),
       "ShuffleNet u 2 x nothing 1 2 a 0 b 0", 3, "u bottom error name = nothing"},
  };
  for (const Case& c : cases) {
    DirectLayer d;
    // x has 3 x 2 x 4 = 24 elements, the count the reshape entries fail to match. y differs from
    // it in channels alone and z in rows alone, so the unequal-size entries break one rule at a
    // time.
    d.AddBottom("x", 3, 2, 4, 4, 0, {});
    d.AddBottom("y", 3, 2, 6, 4, 0, {});
    d.AddBottom("z", 2, 2, 4, 4, 0, {});
    std::string printed;
    EXPECT_EQ(d.Run(c.layer.get(), c.line, &printed), c.result) << c.name;
    // Many entries share result 1, so the printed condition is what shows which check refused the
    // line.
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
  }
}

TEST(ConcatKernelTest, JoinsEveryRowWithTails) {
  // Channel counts that leave whole eight-float moves, a four-float move and single floats.
  struct Case {
    // Channels each input supplies per position. 13 is 8 + 4 + 1 and 7 is 4 + 3 single floats.
    std::vector<int32_t> counts;
    int64_t positions;
  } cases[] = {{{1}, 5},       {{3, 5}, 7},  {{8, 8}, 3},        {{13, 4, 9}, 6},
               {{32, 48}, 11}, {{12, 1}, 1}, {{7, 15, 2, 31}, 4}};
  // The wide path runs only where UseAvx() reports support; the narrow one runs everywhere.
  const std::vector<bool> widths =
      UseAvx() ? std::vector<bool>{false, true} : std::vector<bool>{false};
  for (const Case& c : cases) {
    int32_t total = 0;
    std::vector<std::vector<float>> ins;
    for (int32_t count : c.counts) {
      std::vector<float> in(static_cast<size_t>(count) * c.positions);
      // ins.size() is this input's index, as push_back comes later. The largest input has 48 x 11
      // = 528 floats, below 1000, so no two inputs share a value.
      for (size_t k = 0; k < in.size(); ++k)
        in[k] = static_cast<float>(ins.size() * 1000 + k);
      ins.push_back(in);
      total += count;
    }
    // The pointers refer to the copies held in ins, which outlive the kernel calls; the loop's own
    // vector is already gone.
    std::vector<const float*> sources;
    for (const auto& in : ins)
      sources.push_back(in.data());
    for (bool wide : widths) {
      // One float more than the rows, which must stay untouched.
      std::vector<float> out(static_cast<size_t>(total) * c.positions + 1, -1.0f);
      ConcatChannelsFloat(sources.data(), c.counts.data(), static_cast<int32_t>(c.counts.size()),
                          out.data(), c.positions, wide);
      for (int64_t p = 0; p < c.positions; ++p) {
        int32_t offset = 0;
        for (size_t i = 0; i < ins.size(); ++i) {
          // For counts {3, 5}, channel 0 of input 1 at position 1 is out[1 x 8 + 3] = out[11],
          // taken from ins[1][5].
          for (int32_t k = 0; k < c.counts[i]; ++k)
            ASSERT_EQ(out[p * total + offset + k], ins[i][p * c.counts[i] + k])
                << "input " << i << " position " << p << " channel " << k << " wide " << wide;
          offset += c.counts[i];
        }
      }
      EXPECT_EQ(out.back(), -1.0f) << "wrote past the rows, wide " << wide;
    }
  }
}

}  // namespace
}  // namespace nexel
