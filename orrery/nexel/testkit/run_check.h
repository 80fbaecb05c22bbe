// Runs a description through the engine and through ReferenceNet on the same seeded input
// and compares every top; and the generated edge-case networks of the convolution suite.
// Used by nexel_run and the tests.
#ifndef ORRERY_NEXEL_TESTKIT_RUN_CHECK_H_
#define ORRERY_NEXEL_TESTKIT_RUN_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/net_builder.h"

namespace nexel {
namespace testkit {

struct CheckResult {
  bool loaded = false;  // the engine accepted the network
  size_t tops_checked = 0;
  size_t mismatches = 0;
  std::string report;  // one line per top, then the first failure
};

// Loads the network into a Thrustor (every layer kept readable), writes the seeded input,
// runs Forward and compares every top with the reference.
CheckResult CheckNetwork(const std::string& description,
                         const std::vector<uint8_t>& weights,
                         uint32_t seed);

// "" when the engine loads net and every top, at least one, matches the reference on the
// input drawn from seed; otherwise what failed, followed by the report.
std::string MismatchWithReference(const NetBuilder& net, uint32_t seed);

struct SuiteCase {
  std::string name;
  NetBuilder net;
};

// The convolution edge cases: 1x1 with and without patches, 3x3, strides, pads, odd pixel
// counts, M not a multiple of 4, int8 and int16 weights, bias alignment, every weight
// encoding, the float variants. Weights are drawn from seed.
std::vector<SuiteCase> ConvSuite(uint32_t seed);

// The other layers: inner product (float and integer weights), softmax over two and more
// channels, sigmoid and tanh, including the in-place scaling of fixed-point bottoms, and a
// small depthwise-separable classifier.
std::vector<SuiteCase> LayersSuite(uint32_t seed);

// The element-wise and fusion layers: sums and products of convolutions, a
// squeeze-and-excitation block with a per-channel sum, and matrix products.
std::vector<SuiteCase> ElementwiseSuite(uint32_t seed);

// Pooling and up-sampling: MAX and AVE, rounded up and down, global windows, strides 1 and
// 2, pads (unequal too), odd sizes, a fixed-point float bottom, every up-sampling mode.
std::vector<SuiteCase> PoolingSuite(uint32_t seed);

// A depthwise-separable classifier: a 3x3 stride-2 convolution, three depthwise stride-2
// and pointwise pairs (16 -> 128 channels), an inner product to 10 and a softmax.
NetBuilder SeparableClassifier(int32_t h, int32_t w, uint32_t seed);

// A MobileNet-sized network on an h x w x 3 input, weights drawn from seed: a 3x3 stride-2
// stem (16 channels), depthwise 3x3 and pointwise 1x1 blocks down to stride 32 (256
// channels) with a residual Eltwise sum, a pointwise and a MAX-pooled branch joined by a
// Concat, a global AVE pooling, an inner product to 100 and a softmax.
NetBuilder SyntheticMobileNet(int32_t h, int32_t w, uint32_t seed);

// Random float convolution arrays for spec (weights and bias sized from channels).
void FillConv(ConvSpec* spec, int32_t channels, uint32_t seed);

// A 1x1 float convolution of num_kernel kernels over channels inputs, reading bottom, with
// its top at fraction length top_fl and random arrays drawn from seed.
ConvSpec FilledPointwiseConv(const std::string& name,
                             const std::string& bottom,
                             int32_t num_kernel,
                             int32_t channels,
                             int32_t top_fl,
                             uint32_t seed);

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_RUN_CHECK_H_
