/*
 * Checks where the tops of a network's layers are placed in one shared arena and when that
 * placement may be kept, redone or shared. The first tests call PlanBlobs and AllocBlock on
 * hand-made graphs and block lists and compare exact offsets. The later ones build real networks,
 * run them through Thrustor and compare both window addresses and results. Most result checks set
 * an engine whose memory is reused or replanned against one that is planned afresh or keeps more
 * blobs, because an overlap shows up as wrong numbers rather than as an error.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "orrery/nexel/net_graph.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

// A layer that only has a top of a fixed size.
class SizedLayer : public Layer {
 public:
  // PlanBlobs is tested with just a name and a size per layer, so no description has to be parsed.
  // A size of 0 stands for a layer without a top.
  SizedLayer(const std::string& name, int bytes) : bytes_(bytes) { layer_name_ = name; }
  int TopBytes() override { return bytes_; }

 private:
  int bytes_;
};

// A small graph and the plan it must get. The producer index of a layer is its position in layers,
// and each layer's single top carries the layer's name.
struct PlanCase {
  const char* name;
  // Per layer: name, top bytes, bottoms.
  struct L {
    std::string name;
    int bytes;
    std::vector<std::string> bottoms;
  };
  std::vector<L> layers;
  std::vector<std::string> outputs;
  // One offset per layer in bytes, with -1 for a layer that gets no block.
  std::vector<int32_t> offsets;
  int32_t arena;
};

// Sizes are rounded up to multiples of 16, and each top takes the first free block large enough.
// In the first case 100 becomes 112 and 200 becomes 208: a takes 0 to 112, b takes 112 to 320, and
// c reuses offset 0 because b was a's last reader. The arena is 320 bytes, the highest end
// reached.
TEST(PlanBlobsTest, FirstFitOffsets) {
  // A bottom is released only after its reader's own top is placed, so b never lands on a in the
  // chain. A top that nobody reads is not released: in the "read twice" case c goes to 128
  // although b at 64 has no reader. Keeping a as an output pushes c to 320 and the arena to 320 +
  // 112 = 432.
  const PlanCase cases[] = {
      {"chain 100, 200, 100",
       {{"a", 100, {}}, {"b", 200, {"a"}}, {"c", 100, {"b"}}},
       {},
       {0, 112, 0},
       320},
      {"1 byte takes 16, 16 takes 16", {{"a", 1, {}}, {"b", 16, {}}}, {}, {0, 16}, 32},
      {"read twice: released after the second reader",
       {{"a", 64, {}}, {"b", 64, {"a"}}, {"c", 64, {"a"}}, {"d", 64, {"c"}}},
       {},
       {0, 64, 128, 0},
       192},
      {"kept output stays in place",
       {{"a", 100, {}}, {"b", 200, {"a"}}, {"c", 100, {"b"}}},
       {"a"},
       {0, 112, 320},
       432},
      {"no top gets no block", {{"a", 32, {}}, {"b", 0, {"a"}}, {"c", 32, {}}}, {}, {0, -1, 0}, 32},
      {"free block split",
       {{"a", 64, {}}, {"b", 16, {"a"}}, {"c", 32, {"b"}}, {"d", 16, {"c"}}},
       {},
       {0, 64, 0, 32},
       80},
  };
  for (const PlanCase& c : cases) {
    NetGraph graph;
    std::vector<std::shared_ptr<Layer>> layers;
    std::vector<std::vector<std::string>> bottoms;
    std::map<std::string, int32_t> producers;
    for (size_t i = 0; i < c.layers.size(); ++i) {
      layers.push_back(std::make_shared<SizedLayer>(c.layers[i].name, c.layers[i].bytes));
      bottoms.push_back(c.layers[i].bottoms);
      producers[c.layers[i].name] = static_cast<int32_t>(i);
    }
    // Stands in for ParseConfig by handing the planner its inputs directly, so this has to come
    // before PlanBlobs.
    graph.SetGraphForTesting(layers, bottoms, producers, c.outputs);
    ASSERT_TRUE(graph.PlanBlobs()) << c.name;
    EXPECT_EQ(graph.top_offsets(), c.offsets) << c.name;
    EXPECT_EQ(graph.arena_size(), c.arena) << c.name;
  }
}

// A name produced again later refers to the new blob only from there on: the readers
// before that keep the first producer's window alive. Here the Slice's window must outlive
// the Concat that reads its second top, although "b" is produced again after it.
TEST(PlanBlobsTest, ANameProducedAgainLeavesEarlierReadersTheirBlob) {
  testkit::NetBuilder net;
  net.AddInput("data", 1, 4, 2, 2, 4, 0, 0);
  net.AddLine("Slice s data 2 0 2 a 0 b 0");
  net.AddLine("Flatten fa a fa");
  net.AddLine("Concat cat 2 b b cat 4 0");
  net.AddLine("Flatten fb data b");
  Thrustor t;
  // One byte is allocated so that data() has an element to point to, although the length passed is
  // 0 because no layer here has weights.
  const std::vector<uint8_t> none(1, 0);
  ASSERT_EQ(t.Init(net.Description(), none.data(), 0, {"cat"}), 0);
  // The Concat's top may not share a byte with the Slice's window, which it reads.
  const NetGraph& graph = *t.impl()->graph_;
  const int32_t slice = graph.layer_index().at("s");
  const int32_t concat = graph.layer_index().at("cat");
  const int32_t slice_begin = graph.top_offsets()[slice];
  const int32_t concat_begin = graph.top_offsets()[concat];
  // Two byte ranges are disjoint exactly when one starts at or after the end of the other. The
  // order is left open, so either placement passes.
  EXPECT_TRUE(concat_begin >= slice_begin + t.impl()->layers_[slice]->TopBytes() ||
              slice_begin >= concat_begin + t.impl()->layers_[concat]->TopBytes())
      << "slice at " << slice_begin << ", concat at " << concat_begin;
  // The input is written through the pointer GetOutput returns, which exists only after Init has
  // planned the arena.
  float* x = static_cast<float*>(t.GetOutput("data").data);
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<float>(i);
  ASSERT_EQ(t.Forward(), 0);
  // "b" holds rows 2 and 3: positions 4 to 7 of two channels each, concatenated twice.
  const float* cat = static_cast<const float*>(t.GetOutput("cat").data);
  // Input value i is simply i, so each result names its source. For p = 0 the expected channels
  // are 8, 9, 8, 9, the two channels of position 4 repeated.
  for (int p = 0; p < 4; ++p) {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(cat[p * 4 + c], static_cast<float>((4 + p) * 2 + c % 2)) << p << " " << c;
  }
}

// The block list belongs to the caller, while the graph keeps the arena size. Blocks stay ordered
// by offset and cover the range without gaps, and neighbouring free blocks are merged, which is
// what lets first fit find larger blocks again later.
TEST(AllocBlockTest, SplitsMergesAndTrims) {
  NetGraph graph;
  std::vector<PlanBlock> blocks;
  EXPECT_EQ(graph.AllocBlock(&blocks, 0), -1);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(graph.AllocBlock(&blocks, 64), 0);
  EXPECT_EQ(graph.AllocBlock(&blocks, 16), 64);
  EXPECT_EQ(graph.AllocBlock(&blocks, 16), 80);
  EXPECT_EQ(graph.AllocBlock(&blocks, 16), 96);
  NetGraph::ReleaseBlock(&blocks, 0);
  EXPECT_EQ(graph.AllocBlock(&blocks, 32), 0);  // 64 split into 32 in use + 32 free
  // The five blocks are 0 to 32 in use, 32 to 64 free, and three of 16 bytes in use at 64, 80 and
  // 96.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[1].in_use, 0);
  EXPECT_EQ(blocks[1].offset, 32);
  EXPECT_EQ(blocks[1].size, 32);
  // Nothing merges yet, since both neighbours, at 64 and 96, are still in use.
  NetGraph::ReleaseBlock(&blocks, 80);
  NetGraph::ReleaseBlock(&blocks, 64);  // between free 32..64 and free 80..96: all merge
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].offset, 32);
  EXPECT_EQ(blocks[1].size, 64);
  // Offset 100 is not the start of a block but lies inside 96 to 112, and that block is the one
  // released. Free space at the end is dropped from the list, which leaves only 0 to 32.
  NetGraph::ReleaseBlock(&blocks, 100);  // the last used block: it and the free run go
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(graph.AllocBlock(&blocks, 16), 32);
  // The arena size is a high-water mark: trimming the list does not lower it, since earlier tops
  // were already given offsets up to 112.
  EXPECT_EQ(graph.arena_size(), 112);
}

// The 3x3 kernel with pad 1 keeps height and width, so the top shrinks and grows along with the
// input.
TEST(ReshapeTest, SmallerInputKeepsThePlanAndAllocatesNothing) {
  testkit::NetBuilder net;
  net.AddInput("data", 1, 16, 16, 8, 4, 0, 0);
  testkit::ConvSpec s;
  s.name = "c1";
  s.bottom = "data";
  s.num_kernel = 8;
  s.kernel_h = s.kernel_w = 3;
  s.pad_h = s.pad_w = 1;
  testkit::FillConv(&s, 8, 5);
  net.AddConv(s);
  Thrustor t;
  auto w = net.Weights();
  ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"c1"}), 0);
  uint8_t* arena = t.impl()->store_->arena_base();
  // Reshape takes the width first and then the height, the reverse of AddInput. The planned width
  // stays 16 and the arena address is the same, so the old offsets are still in use.
  ASSERT_EQ(t.Reshape(8, 12), 0);
  EXPECT_EQ(t.impl()->planned_width_, 16);
  EXPECT_EQ(t.impl()->store_->arena_base(), arena);
  BlobView out = t.GetOutput("c1");
  EXPECT_EQ(out.width, 8);
  EXPECT_EQ(out.height, 12);
  // Going back to the planned size must fit as well, because the plan was never shrunk.
  ASSERT_EQ(t.Reshape(16, 16), 0);
  EXPECT_EQ(t.impl()->store_->arena_base(), arena);
  // A larger input replans.
  ASSERT_EQ(t.Reshape(32, 16), 0);
  EXPECT_EQ(t.impl()->planned_width_, 32);
  EXPECT_EQ(t.Forward(), 0);
  // An input the kernel no longer fits makes the network unusable until the next Init.
  testing::internal::CaptureStdout();
  // A failed Reshape leaves no usable state behind, so the following Forward has to refuse with -1
  // instead of running on the old shape.
  EXPECT_EQ(t.Reshape(0, 16), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.Forward(), -1);
}

// Comparing pixel counts alone would keep the old plan, as 200 is less than 225. The pooling top,
// however, goes from ceil((15 + 2 - 3) / 2) + 1 = 8 per side, 64 positions, to ceil((200 + 2 - 3)
// / 2) + 1 = 101 by 1, which would run past its planned window.
TEST(ReshapeTest, SmallerAreaWithALongerSideReplans) {
  // 15x15 to 200x1: fewer pixels, but the rounded-up pooling top grows (8x8 to 101x1).
  const auto build = [](int h, int w) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, h, w, 8, 4, 0, 0);
    testkit::ConvSpec s;
    s.name = "c1";
    s.bottom = "data";
    s.num_kernel = 12;
    s.kernel_h = s.kernel_w = 3;
    s.pad_h = s.pad_w = 1;
    testkit::FillConv(&s, 8, 5);
    net.AddConv(s);
    net.AddLine("Pooling p1 3 3 2 2 1 1 4 0 MAX c1 p1");
    return net;
  };
  const testkit::NetBuilder square = build(15, 15), line = build(1, 200);
  // Convolution weights don't depend on the input size, so one weight stream serves both engines.
  const auto w = square.Weights();
  testing::internal::CaptureStdout();
  Thrustor reshaped, fresh;
  ASSERT_EQ(reshaped.Init(square.Description(), w.data(), w.size(), {"c1", "p1"}), 0);
  ASSERT_EQ(fresh.Init(line.Description(), w.data(), w.size(), {"c1", "p1"}), 0);
  ASSERT_EQ(reshaped.Reshape(200, 1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(reshaped.impl()->planned_width_, 200);
  std::vector<float> input(200 * 8);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<float>(i % 23) / 7.0f - 1.5f;
  std::vector<float> tops[2];
  Thrustor* engines[2] = {&reshaped, &fresh};
  for (int e = 0; e < 2; ++e) {
    // The input pointer is fetched after Reshape, because replanning may have moved the window.
    std::memcpy(engines[e]->GetOutput("data").data, input.data(), input.size() * sizeof(float));
    ASSERT_EQ(engines[e]->Forward(), 0);
    BlobView out = engines[e]->GetOutput("p1");
    ASSERT_EQ(out.width, 101);
    ASSERT_EQ(out.height, 1);
    const float* p = static_cast<const float*>(out.data);
    tops[e].assign(p, p + 101 * 12);
  }
  // Both engines run the same arithmetic on the same input, so the results must be equal to the
  // last bit and need no tolerance.
  EXPECT_EQ(tops[0], tops[1]);
}

// SEScale and Fusion write their top over their feature map when they read it last and no
// caller keeps it; the numbers match an engine that keeps the feature map (and so writes
// the top elsewhere).
TEST(InPlaceTest, LastReaderTakesOverItsBottomsWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> outputs;
    std::string top;
    std::string feature_map;
    // Whether the top must start at the same address as the feature map in the engine that doesn't
    // keep it.
    bool in_place;
  };
  const Case cases[] = {
      {"scale, the only reader",
       {"Sigmoid f data0 f 4 0", "SEScale se f data1 se 4 0"},
       {"se"},
       "se",
       "f",
       true},
      {"scale, the last of two readers",
       {"Sigmoid f data0 f 4 0", "Sigmoid g f g 4 0", "SEScale se f data1 se 4 0 1"},
       {"se", "g"},
       "se",
       "f",
       true},
      {"scale, the feature map read again afterwards",
       {"Sigmoid f data0 f 4 0", "SEScale se f data1 se 4 0", "Eltwise e se f e 4 0"},
       {"se", "e"},
       "se",
       "f",
       false},
      {"scale, the feature map kept by the caller",
       {"Sigmoid f data0 f 4 0", "SEScale se f data1 se 4 0"},
       {"se", "f"},
       "se",
       "f",
       false},
      {"scale of the network's input",
       {"SEScale se data0 data1 se 4 0"},
       {"se"},
       "se",
       "data0",
       true},
      {"scale with one blob as both bottoms",
       {"Sigmoid f data1 f 4 0", "SEScale se f f se 4 0"},
       {"se"},
       "se",
       "f",
       false},
      {"fusion, the only reader",
       {"Sigmoid f data0 f 4 0", "Fusion fz f data1 fused 4 0 1"},
       {"fz"},
       "fz",
       "f",
       true},
      {"fusion, the feature map read again afterwards",
       {"Sigmoid f data0 f 4 0", "Fusion fz f data1 fused 4 0", "Eltwise e fz f e 4 0"},
       {"fz", "e"},
       "fz",
       "f",
       false},
  };
  const int h = 5, w = 3, c = 12;
  for (const Case& k : cases) {
    testkit::NetBuilder net;
    net.AddInput("data0", 1, h, w, c, 4, 0, 0);
    // The second bottom has a single position and so provides one value per channel.
    net.AddInput("data1", 1, 1, 1, c, 4, 0, 0);
    for (const std::string& line : k.lines)
      net.AddLine(line);
    std::vector<std::string> kept = k.outputs;
    // Listing the feature map as an output is the only difference between the engines, and it
    // forces the top into another window. Where a case lists it already, the name appears twice
    // and Init must accept that.
    kept.push_back(k.feature_map);
    Thrustor engine, keeping;
    const uint8_t none = 0;
    ASSERT_EQ(engine.Init(net.Description(), &none, 0, k.outputs), 0) << k.name;
    ASSERT_EQ(keeping.Init(net.Description(), &none, 0, kept), 0) << k.name;
    EXPECT_EQ(engine.GetOutput(k.top).data == engine.GetOutput(k.feature_map).data, k.in_place)
        << k.name;
    EXPECT_NE(keeping.GetOutput(k.top).data, keeping.GetOutput(k.feature_map).data) << k.name;
    // Two rounds: the second runs over the values the first left behind. Every kept top
    // must match.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::vector<float>> tops[2];
      Thrustor* engines[2] = {&engine, &keeping};
      for (int e = 0; e < 2; ++e) {
        // The inputs are written anew each round, because an input's window may be taken over as
        // well, as in the case that scales data0 directly.
        auto* x = static_cast<float*>(engines[e]->GetOutput("data0").data);
        auto* v = static_cast<float*>(engines[e]->GetOutput("data1").data);
        for (int i = 0; i < h * w * c; ++i)
          x[i] = static_cast<float>((i * 7 + round) % 19) / 4.0f - 2.3f;
        for (int i = 0; i < c; ++i)
          v[i] = static_cast<float>(i % 5) / 3.0f - 0.7f;
        ASSERT_EQ(engines[e]->Forward(), 0) << k.name;
        // Only the case's own outputs are compared. The feature map may already be overwritten in
        // one engine, so its contents say nothing after Forward.
        for (const std::string& name : k.outputs) {
          BlobView out = engines[e]->GetOutput(name);
          const float* p = static_cast<const float*>(out.data);
          tops[e].emplace_back(p, p + out.num * out.height * out.width * out.channel);
        }
      }
      for (size_t o = 0; o < k.outputs.size(); ++o) {
        ASSERT_EQ(tops[0][o].size(), tops[1][o].size()) << k.name;
        // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and
        // equal NaN patterns match.
        EXPECT_EQ(
            std::memcmp(tops[0][o].data(), tops[1][o].data(), tops[0][o].size() * sizeof(float)), 0)
            << k.name << ": " << k.outputs[o] << ", round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace nexel
