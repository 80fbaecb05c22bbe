// Whole float networks rebuilt in OpenCV's dnn module from their description and weights
// (the benchmark's peer for its network rows) give the engine's results, and what the
// rebuild does not cover is refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/cv_dnn_net.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"

namespace nexel {
namespace {

// Both tests go through DnnNetFromDescription, which turns a description and its weight stream
// into an OpenCV net or returns false with a reason. A rebuilt net gets the same values as the
// engine, transposed from NHWC to NCHW, and the two "prob" tops are compared by flat index. The
// refusal cases need no engine run, since the return value and the error text decide them.
TEST(NetworkOracleTest, RebuiltNetworksAgree) {
  struct Case {
    const char* name;
    testkit::NetBuilder net;
    int h, w;
  } cases[] = {
      {"separable classifier", testkit::SeparableClassifier(40, 56, 3), 40, 56},
      {"synthetic MobileNet", testkit::SyntheticMobileNet(64, 96, 4), 64, 96},
  };
  // One generator serves the cases in turn, so adding or reordering a case changes the inputs of
  // those after it.
  std::mt19937 gen(9);
  for (const Case& c : cases) {
    testkit::DnnNet dnn;
    std::string error;
    ASSERT_TRUE(testkit::DnnNetFromDescription(c.net.Description(), c.net.Weights(), &dnn, &error))
        << c.name << ": " << error;
    ASSERT_EQ(dnn.h, c.h);
    ASSERT_EQ(dnn.w, c.w);
    const std::vector<float> input =
        testkit::UniformFloats(static_cast<size_t>(c.h) * c.w * 3, -1.0f, 1.0f, &gen);
    const std::vector<float> got = testkit::RunEngineFloat(c.net, "prob", {input});
    dnn.net.setInput(testkit::NhwcToNchw(input, 1, c.h, c.w, 3), dnn.input);
    const cv::Mat out = dnn.net.forward("prob");
    // The sizes must match before the loop, which reads OpenCV's output at the engine's indices.
    ASSERT_EQ(got.size(), out.total()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], out.ptr<float>()[i], 1e-5) << c.name << " class " << i;
  }
}

TEST(NetworkOracleTest, RefusesWhatItDoesNotCover) {
  struct Case {
    const char* name;
    std::string description;
    // That many zero bytes form the stream. A lone Softmax reads none, so its 8 bytes are left
    // over.
    size_t weight_bytes;
    // Compared whole, not as a substring, so rewording a message in the rebuild breaks its row.
    const char* error;
  } cases[] = {
      {"a layer it does not rebuild", "1 1 0\ndata 1 2 2 3 4 0 0\nSigmoid y data y 4 0\n", 0,
       "Sigmoid is not covered"},
      {"an integer input", "1 1 0\ndata 1 2 2 3 2 0 0\nSoftmax y data y\n", 0,
       "a single float input image"},
      {"weights cut short",
       "1 1 0\ndata 1 2 2 3 4 0 0\nConvolution c 4 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c\n", 20,
       "weights within the stream"},
      {"weights left over", "1 1 0\ndata 1 2 2 3 4 0 0\nSoftmax y data y\n", 8,
       "the whole weight stream"},
      {"integer weights",
       "1 1 0\ndata 1 2 2 3 4 0 0\nConvolution c 4 1 1 1 1 0 0 1 0 1 0 1 0 4 0 data c\n", 16,
       "float weights"},
  };
  for (const Case& c : cases) {
    testkit::DnnNet dnn;
    std::string error;
    EXPECT_FALSE(testkit::DnnNetFromDescription(c.description, std::vector<uint8_t>(c.weight_bytes),
                                                &dnn, &error))
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace nexel
