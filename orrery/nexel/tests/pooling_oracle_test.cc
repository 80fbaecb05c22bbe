// Pooling and up-sampling checked against OpenCV's dnn module ("Pooling" and "Resize"
// layers built in code): MAX pooling with and without padding, unpadded AVE pooling,
// global pooling, nearest and bilinear 2x resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace {

// The input sizes are picked so that each stride divides evenly, for example (9 + 2 - 3) / 2 = 4.
// Rounding up and rounding down then give the same output size, so both engine keywords can be
// held against the one dnn result.
TEST(PoolingOracleTest, MaxAveAndGlobalPoolingAgree) {
  struct Case {
    const char* name;
    const char* keyword;
    const char* pool;  // the engine's word; dnn takes it in lower case
    int h, w, c, kh, kw, sh, sw, ph, pw;
    // For global pooling dnn gets a flag, while the engine gets a kernel as large as the input, so
    // kh and kw must repeat h and w in those cases.
    bool global;
  } cases[] = {
      {"MAX 3x3 stride 2 pad 1", "Pooling", "MAX", 9, 11, 8, 3, 3, 2, 2, 1, 1, false},
      {"MAX 2x2 stride 2", "PoolingDown", "MAX", 8, 6, 5, 2, 2, 2, 2, 0, 0, false},
      {"MAX 3x2 strides 1x2", "Pooling", "MAX", 7, 8, 4, 3, 2, 1, 2, 0, 0, false},
      {"AVE 3x3 stride 2", "Pooling", "AVE", 9, 7, 6, 3, 3, 2, 2, 0, 0, false},
      {"AVE 2x2 stride 1", "PoolingDown", "AVE", 5, 6, 3, 2, 2, 1, 1, 0, 0, false},
      {"global MAX", "Pooling", "MAX", 6, 5, 16, 6, 5, 1, 1, 0, 0, true},
      {"global AVE", "Pooling", "AVE", 7, 4, 12, 7, 4, 1, 1, 0, 0, true},
  };
  // The fixed seed makes failures repeatable. The generator runs on from case to case, so
  // inserting a case changes the inputs of those after it.
  std::mt19937 gen(6);
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
    // The order is kernel, stride, pad, top type 4 with fraction length 0, pooling word, bottom
    // and top.
    net.AddLine(std::string(c.keyword) + " p " + std::to_string(c.kh) + " " + std::to_string(c.kw) +
                " " + std::to_string(c.sh) + " " + std::to_string(c.sw) + " " +
                std::to_string(c.ph) + " " + std::to_string(c.pw) + " 4 0 " + c.pool + " data p");
    const std::vector<float> input =
        testkit::UniformFloats(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = testkit::RunEngineFloat(net, "p", {input});

    cv::dnn::LayerParams lp;
    lp.set("pool", std::string(c.pool) == "MAX" ? "max" : "ave");
    if (c.global) {
      lp.set("global_pooling", true);
    } else {
      lp.set("kernel_h", c.kh);
      lp.set("kernel_w", c.kw);
      lp.set("stride_h", c.sh);
      lp.set("stride_w", c.sw);
      lp.set("pad_h", c.ph);
      lp.set("pad_w", c.pw);
    }
    const std::vector<float> want =
        testkit::RunDnnLayer(lp, "Pooling", {input}, {c.c}, 1, c.h, c.w);
    // Two empty results would have equal sizes and leave the loop nothing to compare, so an empty
    // one is rejected first.
    ASSERT_FALSE(got.empty()) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    // The tolerance grows with the window, since an average adds up that many rounded terms. For a
    // 3x3 window and an expected value of 1 it is 1e-5 * 2 * 9 = 1.8e-4.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-5 * (std::fabs(want[i]) + 1) * c.kh * c.kw)
          << c.name << " element " << i;
  }
}

// The engine always doubles both sides, so zoom_factor is fixed at 2. The 1x2 input makes the row
// interpolation work with a single row, where both neighbours have to come from the same place.
TEST(PoolingOracleTest, NearestAndBilinearResizeAgree) {
  struct Case {
    const char* name;
    const char* mode;
    const char* interpolation;
    int h, w, c;
  } cases[] = {
      {"nearest 5x3", "NEAREST", "nearest", 5, 3, 4},
      {"bilinear 4x7", "BILINEAR", "opencv_linear", 4, 7, 6},
      {"bilinear 1x2", "BILINEAR", "opencv_linear", 1, 2, 3},
  };
  std::mt19937 gen(8);
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
    net.AddLine(std::string("UpSampling u data u ") + c.mode);
    const std::vector<float> input =
        testkit::UniformFloats(static_cast<size_t>(c.h) * c.w * c.c, -2, 2, &gen);
    const std::vector<float> got = testkit::RunEngineFloat(net, "u", {input});
    cv::dnn::LayerParams lp;
    lp.set("interpolation", c.interpolation);
    lp.set("zoom_factor", 2);
    const std::vector<float> want = testkit::RunDnnLayer(lp, "Resize", {input}, {c.c}, 1, c.h, c.w);
    ASSERT_FALSE(got.empty()) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    // No window factor is needed here, because each output blends at most four input values.
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-5 * (std::fabs(want[i]) + 1)) << c.name << " element " << i;
  }
}

}  // namespace
}  // namespace nexel
