#include <gtest/gtest.h>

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
  SizedLayer(const std::string& name, int bytes) : bytes_(bytes) { layer_name_ = name; }
  int TopBytes() override { return bytes_; }

 private:
  int bytes_;
};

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
  std::vector<int32_t> offsets;
  int32_t arena;
};

TEST(PlanBlobsTest, FirstFitOffsets) {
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
    graph.SetGraphForTesting(layers, bottoms, producers, c.outputs);
    ASSERT_TRUE(graph.PlanBlobs()) << c.name;
    EXPECT_EQ(graph.top_offsets(), c.offsets) << c.name;
    EXPECT_EQ(graph.arena_size(), c.arena) << c.name;
  }
}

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
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[1].in_use, 0);
  EXPECT_EQ(blocks[1].offset, 32);
  EXPECT_EQ(blocks[1].size, 32);
  NetGraph::ReleaseBlock(&blocks, 80);
  NetGraph::ReleaseBlock(&blocks, 64);  // between free 32..64 and free 80..96: all merge
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].offset, 32);
  EXPECT_EQ(blocks[1].size, 64);
  NetGraph::ReleaseBlock(&blocks, 100);  // the last used block: it and the free run go
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(graph.AllocBlock(&blocks, 16), 32);
  EXPECT_EQ(graph.arena_size(), 112);
}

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
  ASSERT_EQ(t.Reshape(8, 12), 0);
  EXPECT_EQ(t.impl()->planned_width_, 16);
  EXPECT_EQ(t.impl()->store_->arena_base(), arena);
  BlobView out = t.GetOutput("c1");
  EXPECT_EQ(out.width, 8);
  EXPECT_EQ(out.height, 12);
  ASSERT_EQ(t.Reshape(16, 16), 0);
  EXPECT_EQ(t.impl()->store_->arena_base(), arena);
  // A larger input replans.
  ASSERT_EQ(t.Reshape(32, 16), 0);
  EXPECT_EQ(t.impl()->planned_width_, 32);
  EXPECT_EQ(t.Forward(), 0);
  // An input the kernel no longer fits makes the network unusable until the next Init.
  testing::internal::CaptureStdout();
  EXPECT_EQ(t.Reshape(0, 16), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.Forward(), -1);
}

}  // namespace
}  // namespace nexel
