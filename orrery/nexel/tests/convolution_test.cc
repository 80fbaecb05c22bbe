/*
 * Compares the convolution paths with one another and with a reference, and checks that a forward
 * pass allocates no heap memory. Small networks are assembled with NetBuilder, loaded by
 * Thrustor::Init from a description and a weight stream, and run with Forward; the kernels are
 * also called directly on plain arrays. For the allocation check the global operator new and
 * delete are replaced for the whole program, with counting switched on just around the measured
 * calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "orrery/nexel/kernels/conv_direct.h"
#include "orrery/nexel/kernels/conv_float.h"
#include "orrery/nexel/kernels/conv_packed.h"
#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layers/convolution.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace {
// Counts heap allocations made through operator new while armed.
bool g_counting = false;
// Meaningful between a reset to zero and the moment g_counting is cleared; it is not touched while
// counting is off.
size_t g_allocations = 0;
}  // namespace

// The replacement pair allocates with malloc and frees with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (g_counting)
    ++g_allocations;
  // malloc(0) may return null, but operator new has to return a valid pointer or throw, so a size
  // of zero is raised to one byte.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The compiler may pick the sized form for a delete expression, so it must be replaced too and
// release memory the same way.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace nexel {
namespace {

TEST(ConvSuiteTest, EveryPathMatchesTheReference) {
  for (uint32_t seed : {1u, 7u}) {
    for (const auto& c : testkit::ConvSuite(seed)) {
      // Init prints a version line, which would clutter the log for each network. The captured
      // text is dropped; the verdict is the returned string, empty when the outputs agree.
      testing::internal::CaptureStdout();
      const std::string failure = testkit::MismatchWithReference(c.net, seed);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(failure, "") << c.name;
    }
  }
}

TEST(ConvolutionTest, IntegerRescaleAddsTwoToTheSPlusOne) {
  // int16 weights, weight fl 10, bottom fl 0, top fl 4: s = -6, and every output becomes
  // (x + 2^-5) x 2^-6, with the bias (fl 3) aligned by a left shift of 7.
  struct Case {
    int32_t weight, input, bias;
    float want;
  } cases[] = {{3, 5, 0, (15.0f + 0.03125f) / 64.0f},
               {-7, 9, 0, (-63.0f + 0.03125f) / 64.0f},
               {2, 2, 1, (4.0f + 128.0f + 0.03125f) / 64.0f}};
  // s is the top fl minus the sum of weight and bottom fl: 4 - (10 + 0) = -6. The bias shift is 10
  // + 0 - 3 = 7, so in the last row a bias of 1 counts as 128 and the result is (4 + 128 +
  // 0.03125) / 64. These numbers are exact in float, which permits the comparison for equality.
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, 1, 1, 1, 2, 0, 0);
    testkit::ConvSpec s;
    s.name = "c1";
    s.bottom = "data";
    s.weight_type = 2;
    s.weight_fl = 10;
    s.bias_type = 2;
    s.bias_fl = 3;
    s.top_type = 4;
    s.top_fl = 4;
    s.weights = {static_cast<double>(c.weight)};
    s.bias_values = {static_cast<double>(c.bias)};
    net.AddConv(s);
    Thrustor t;
    auto w = net.Weights();
    ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"c1"}), 0);
    *static_cast<int16_t*>(t.GetOutput("data").data) = static_cast<int16_t>(c.input);
    ASSERT_EQ(t.Forward(), 0);
    EXPECT_EQ(*static_cast<float*>(t.GetOutput("c1").data), c.want) << c.weight << " " << c.input;
  }
}

// The weight rows (1,0), (0,1) and (1,1) times the input (1,2) give 1, 2 and 3. The bias of -4
// turns the last into -1, which relu raises to 0. With the bias flag off the array is ignored
// although it is passed.
TEST(GemmTest, ProductWithBiasAndRelu) {
  const float w[] = {1, 0, 0, 1, 1, 1};
  const float bias[] = {0, 0, -4};
  const float s[] = {1, 2};
  struct Case {
    bool bias_flag, relu;
    float want[3];
  } cases[] = {{true, true, {1, 2, 0}}, {true, false, {1, 2, -1}}, {false, true, {1, 2, 3}}};
  for (const Case& c : cases) {
    // Starts at 9 so that a kernel adding to the output, instead of overwriting it, would be
    // noticed.
    float o[3] = {9, 9, 9};
    Gemm gemm;
    EXPECT_EQ(gemm.ProductFloat(w, bias, s, o, 1, 3, 2, c.bias_flag, c.relu), 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(o[i], c.want[i]);
  }
  const float neg_w[] = {-1, -1};
  float o = 5;
  // A null bias is allowed when its flag is off. The sum is -1 - 2 = -3, clipped to 0 by relu.
  Gemm().ProductFloat(neg_w, nullptr, s, &o, 1, 1, 2, false, true);
  EXPECT_EQ(o, 0.0f);
}

// Adds to the accumulator: 1 + 1 x 4 = 5 and 1 + 3 x 6 = 19. A length of 0 must leave it as it
// was.
TEST(GemmTest, MacFloat) {
  float acc[3] = {1, 1, 1};
  const float a[] = {1, 2, 3}, b[] = {4, 5, 6};
  MacFloat(a, b, acc, 0);
  EXPECT_EQ(acc[0], 1);
  MacFloat(a, b, acc, 3);
  EXPECT_EQ(acc[0], 5);
  EXPECT_EQ(acc[2], 19);
}

TEST(ConvDirectTest, MatchesTheMatrixProductForOddPixelCounts) {
  for (int pixels : {1, 2, 5, 31}) {
    const int m = 8, depth = 12;
    std::vector<float> src(pixels * depth), w(m * depth), bias(m), a(pixels * m), b(pixels * m);
    for (size_t i = 0; i < src.size(); ++i)
      src[i] = static_cast<float>((i * 37 % 17) - 8) / 8.0f;
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<float>((i * 11 % 13) - 6) / 4.0f;
    for (int i = 0; i < m; ++i)
      bias[i] = static_cast<float>(i) - 3.5f;
    ConvDirectFloat(src.data(), w.data(), bias.data(), a.data(), pixels, m, depth, true);
    Gemm().ProductFloat(w.data(), bias.data(), src.data(), b.data(), pixels, m, depth, true, true);
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1e-4) << pixels << " " << i;
  }
}

TEST(ConvPackedTest, MatchesTheDirectKernel) {
  // The packed kernel uses AVX2 and FMA instructions, which would fault on a processor that lacks
  // them, so this check has to come before any call to it.
  if (!PackedConvAvailable())
    GTEST_SKIP() << "no AVX2 and FMA";
  // Every output channel count: whole blocks of 16, an 8-wide tail, a partial 16-wide tail;
  // for a single pixel, groups of four blocks with whole blocks and partial ones after them.
  for (int m : {32, 12, 18, 24, 36, 30, 8, 3, 64, 100, 136}) {
    for (int pixels : {1, 5, 6, 7, 13}) {
      const int depth = 20;
      std::vector<float> src(pixels * depth), w(m * depth), bias(m), a(pixels * m), b(pixels * m);
      // The packed layout has a size of its own; ask PackedWeightsSize instead of assuming m x
      // depth.
      std::vector<float> packed(PackedWeightsSize(m, depth));
      for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>((i * 37 % 17) - 8) / 8.0f;
      for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<float>((i * 11 % 13) - 6) / 4.0f;
      for (int i = 0; i < m; ++i)
        bias[i] = static_cast<float>(i) - 15.5f;
      PackWeights16(w.data(), m, depth, packed.data());
      for (bool relu : {false, true}) {
        ConvPackedFloat(src.data(), packed.data(), bias.data(), a.data(), pixels, m, depth, relu);
        // The direct kernel serves as the yardstick for channel counts divisible by four. The
        // others in the list, 18, 30 and 3, are checked against the plain matrix product.
        if (m % 4 == 0)
          ConvDirectFloat(src.data(), w.data(), bias.data(), b.data(), pixels, m, depth, relu);
        else
          Gemm().ProductFloat(w.data(), bias.data(), src.data(), b.data(), pixels, m, depth, true,
                              relu);
        for (size_t i = 0; i < a.size(); ++i)
          EXPECT_NEAR(a[i], b[i], 1e-4) << m << " " << pixels << " " << i;
      }
    }
  }
}

// Images of few channels are convolved from windows read in place wherever they lie inside
// the image: the outputs equal those of the packed kernel over the whole patch matrix to the
// bit, at every border, for several shapes, strides, paddings and channel counts.
TEST(ConvPackedTest, WindowsReadInPlaceEqualThePatchMatrixToTheBit) {
  if (!PackedConvAvailable())
    GTEST_SKIP() << "no AVX2 and FMA";
  struct Case {
    int in_h, in_w, channels, kernel, stride, pad, m;
  } cases[] = {{17, 23, 3, 3, 2, 1, 12}, {16, 22, 3, 3, 2, 1, 18}, {9, 13, 3, 3, 2, 0, 7},
               {8, 11, 1, 3, 1, 1, 16},  {10, 9, 4, 5, 1, 2, 36},  {7, 30, 2, 3, 3, 0, 64},
               {3, 4, 3, 5, 2, 2, 5}};
  for (const Case& c : cases) {
    PatchGeometry g{};
    g.in_h = c.in_h, g.in_w = c.in_w, g.channels = c.channels;
    g.kernel_h = g.kernel_w = c.kernel;
    g.stride_h = g.stride_w = c.stride;
    g.pad_top = g.pad_left = c.pad;
    // For the first row this is (17 + 2 - 3) / 2 + 1 = 9 rows, and likewise 12 columns.
    g.out_h = (c.in_h + 2 * c.pad - c.kernel) / c.stride + 1;
    g.out_w = (c.in_w + 2 * c.pad - c.kernel) / c.stride + 1;
    // Patch rows are padded to a multiple of 8: a 3x3 window of 3 channels has 27 values and
    // becomes 32 long.
    const int depth = (c.kernel * c.kernel * c.channels + 7) / 8 * 8;
    g.row_len = depth;
    const int num = 2;
    const size_t image = static_cast<size_t>(c.in_h) * c.in_w * c.channels;
    const size_t pixels = static_cast<size_t>(g.out_h) * g.out_w;
    // The weights start at zero and the loop below fills just the real taps, so the padding
    // columns contribute nothing to a sum.
    std::vector<float> bottom(num * image), w(c.m * depth, 0.0f), bias(c.m);
    for (size_t i = 0; i < bottom.size(); ++i)
      bottom[i] = static_cast<float>((i * 37 % 19) - 9) / 8.0f;
    for (int j = 0; j < c.m; ++j)
      for (int k = 0; k < c.kernel * c.kernel * c.channels; ++k)
        w[j * depth + k] = static_cast<float>(((j * 131 + k * 7) % 23) - 11) / 16.0f;
    // Every third bias is negative zero. A path that adds an extra +0 would turn it into positive
    // zero, a difference the bytewise comparison sees and a float comparison would miss.
    for (int j = 0; j < c.m; ++j)
      bias[j] = j % 3 == 0 ? -0.0f : static_cast<float>(j) / 3.0f - 2.0f;
    AlignedBuffer packed = PackConvWeights(w.data(), c.m, depth);
    ASSERT_TRUE(packed);
    for (bool relu : {false, true}) {
      // The two result arrays start with different fillers, so an output that neither path writes
      // shows up as a mismatch.
      std::vector<float> patches(pixels * depth), windows(num * pixels * c.m, 1.0f);
      std::vector<float> whole(num * pixels * c.m, 2.0f);
      ConvolvePatchesFloat(bottom.data(), num, g, patches.data(), w.data(), packed, bias.data(),
                           windows.data(), c.m, relu, nullptr);
      // The call above took both images at once. The expected result is built image by image,
      // since the patch matrix has room for one image and is overwritten each time.
      for (int n = 0; n < num; ++n) {
        BuildPatches(reinterpret_cast<const uint8_t*>(bottom.data() + n * image),
                     reinterpret_cast<uint8_t*>(patches.data()), g, 4);
        ConvPackedFloat(patches.data(), reinterpret_cast<const float*>(packed.get()), bias.data(),
                        whole.data() + n * pixels * c.m, static_cast<int>(pixels), c.m, depth,
                        relu);
      }
      EXPECT_EQ(0, std::memcmp(windows.data(), whole.data(), whole.size() * sizeof(float)))
          << c.channels << " channels, kernel " << c.kernel << ", stride " << c.stride;
    }
  }
}

TEST(ConvolutionTest, PatchesOnlyWhereNeeded) {
  // The bottom can be used as it lies when the kernel is 1x1 with stride 1 and no padding and the
  // channels already fill a padded row. 12 channels fail the last condition, because a weight row
  // is rounded up to 16.
  struct Case {
    int channels, kernel, stride, pad;
    bool patches;
  } cases[] = {{16, 1, 1, 0, false},
               {12, 1, 1, 0, true},
               {16, 1, 2, 0, true},
               {16, 1, 1, 1, true},
               {8, 3, 1, 1, true}};
  for (const Case& c : cases) {
    testkit::NetBuilder net;
    net.AddInput("data", 1, 6, 6, c.channels, 4, 0, 0);
    testkit::ConvSpec s;
    s.name = "c1";
    s.bottom = "data";
    s.num_kernel = 4;
    s.kernel_h = s.kernel_w = c.kernel;
    s.stride_h = s.stride_w = c.stride;
    s.pad_h = s.pad_w = c.pad;
    testkit::FillConv(&s, c.channels, 3);
    net.AddConv(s);
    Thrustor t;
    auto w = net.Weights();
    ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"c1"}), 0);
    // Layer 0 is the input, so the convolution sits at index 1. The cast is unchecked and relies
    // on that order.
    auto* conv = static_cast<ConvolutionLayer*>(t.impl()->layers_[1].get());
    EXPECT_EQ(conv->use_patches(), c.patches) << c.channels << " " << c.kernel;
    // Padded weight rows: K rounded up to a multiple of 8.
    EXPECT_EQ(conv->weight_blob()->Channel() % 8, 0);
  }
}

TEST(ConvolutionTest, ForwardAllocatesNothing) {
  auto cases = testkit::ConvSuite(11);
  for (auto& c : testkit::LayersSuite(11))
    cases.push_back(c);
  for (const auto& c : cases) {
    Thrustor t;
    auto w = c.net.Weights();
    // Networks without weights still pass a non-null stream.
    static const uint8_t kEmpty = 0;
    // Init runs before counting starts and may allocate freely; buffers needed later have to be
    // set up here.
    ASSERT_EQ(t.Init(c.net.Description(), w.empty() ? &kEmpty : w.data(), w.size(), {}), 0)
        << c.name;
    g_allocations = 0;
    // Two passes are measured, so an allocation that happens just on the first run or just on a
    // repeated one is caught either way. Counting stops before the expectation, because gtest may
    // allocate while building its message.
    g_counting = true;
    t.Forward();
    t.Forward();
    g_counting = false;
    EXPECT_EQ(g_allocations, 0u) << c.name;
  }
}

}  // namespace
}  // namespace nexel
