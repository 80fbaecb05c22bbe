// The activation kernels (exponential, sigmoid, tanh, softmax over positions): against
// double-precision values over lengths that leave every size of tail, the four- and
// eight-lane paths against each other (they must give the same bits), and the values at
// the ends of the range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/kernels/vector_math.h"

namespace nexel {
namespace {

using Kernel = void (*)(const float*, float*, int64_t, bool);

struct Function {
  const char* name;
  Kernel kernel;
  double (*exact)(double);
};

const Function kFunctions[] = {
    {"exp", ExpFloat, [](double x) { return std::exp(x); }},
    {"sigmoid", SigmoidFloat, [](double x) { return 1.0 / (std::exp(-x) + 1.0); }},
    {"tanh", TanhFloat, [](double x) { return std::tanh(x); }},
};

// Values for the kernels' last argument: false on every machine, true added only when UseAvx2Fma()
// holds, so a loop over this list runs at least the narrow path.
std::vector<bool> Widths() {
  return UseAvx2Fma() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Compares representations, not values: 0.0f and -0.0f differ here although == calls them equal,
// and a NaN matches a NaN with the same bits although == never does.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof(float)) == 0;
}

TEST(VectorMathTest, ElementwiseFunctionsOverEveryTail) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-20.0f, 20.0f);
  for (const Function& f : kFunctions) {
    for (int64_t n : {1, 3, 4, 5, 7, 8, 9, 15, 17, 33}) {
      std::vector<float> x(n);
      for (float& v : x)
        v = d(gen);
      // One spare element past n holds -7, a value none of the three functions can return, so a
      // store beyond the requested length shows up as a changed guard.
      std::vector<float> narrow(n + 1, -7.0f), wide(n + 1, -7.0f);
      f.kernel(x.data(), narrow.data(), n, false);
      EXPECT_EQ(narrow[n], -7.0f) << f.name << " wrote past " << n;
      for (int64_t i = 0; i < n; ++i) {
        const double want = f.exact(x[i]);
        // The absolute term carries small results: exp(-20) is about 2e-9, where the relative term
        // alone would allow only about 6e-16. For exp(20), about 4.9e8, the relative term
        // dominates and allows about 146.
        EXPECT_LE(std::fabs(narrow[i] - want), 3e-7 * std::fabs(want) + 1e-7)
            << f.name << "(" << x[i] << ") n " << n;
      }
      if (!UseAvx2Fma())
        continue;
      f.kernel(x.data(), wide.data(), n, true);
      EXPECT_EQ(wide[n], -7.0f) << f.name << " wrote past " << n;
      for (int64_t i = 0; i < n; ++i)
        EXPECT_TRUE(SameBits(wide[i], narrow[i]))
            << f.name << "(" << x[i] << "): " << wide[i] << " vs " << narrow[i];
    }
  }
}

// Results are compared exactly, so saturation must be complete. exp(-100) is about 3.7e-44, which
// a float can hold as a subnormal, yet the kernel must give 0; exp(100) exceeds the largest float
// and must give infinity.
TEST(VectorMathTest, EndsOfTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Kernel kernel;
    float x, want;  // NaN: the result is NaN
  } cases[] = {
      {ExpFloat, 100.0f, inf},      {ExpFloat, -100.0f, 0.0f},     {ExpFloat, inf, inf},
      {ExpFloat, -inf, 0.0f},       {ExpFloat, nan, nan},          {ExpFloat, 0.0f, 1.0f},
      {SigmoidFloat, 100.0f, 1.0f}, {SigmoidFloat, -100.0f, 0.0f}, {SigmoidFloat, nan, nan},
      {TanhFloat, 20.0f, 1.0f},     {TanhFloat, -20.0f, -1.0f},    {TanhFloat, nan, nan},
      {TanhFloat, 0.0f, 0.0f},
  };
  for (bool wide : Widths()) {
    for (const Case& c : cases) {
      // The value sits in a whole vector and in the tail.
      std::vector<float> x(11, c.x), y(11);
      c.kernel(x.data(), y.data(), 11, wide);
      for (float v : y) {
        // NaN compares unequal to itself, so an equality check could never pass for those cases.
        if (std::isnan(c.want))
          EXPECT_TRUE(std::isnan(v)) << c.x << " wide " << wide;
        else
          EXPECT_EQ(v, c.want) << c.x << " wide " << wide;
      }
    }
  }
}

TEST(VectorMathTest, SoftmaxOverPositions) {
  struct Case {
    int64_t positions;
    // Values per position. Positions lie back to back, so value k of position p is at p * c + k.
    int32_t c;
  } cases[] = {{1, 1}, {5, 7}, {43, 12}, {100, 12}, {9, 3}, {2, 513}, {1, 1000}, {3, 64}};
  std::mt19937 gen(8);
  std::uniform_real_distribution<float> d(-30.0f, 30.0f);
  for (const Case& c : cases) {
    const size_t n = static_cast<size_t>(c.positions) * c.c;
    std::vector<float> x(n);
    for (float& v : x)
      v = d(gen);
    std::vector<float> narrow(n), in_place = x;
    SoftmaxPositions(x.data(), narrow.data(), c.positions, c.c, false);
    for (int64_t p = 0; p < c.positions; ++p) {
      const float* xp = x.data() + p * c.c;
      // Subtracting the position's maximum makes the largest term exp(0) = 1, so the sum lies
      // between 1 and c.c and the division never meets zero or infinity.
      double m = xp[0], sum = 0;
      for (int32_t k = 0; k < c.c; ++k)
        m = std::max<double>(m, xp[k]);
      for (int32_t k = 0; k < c.c; ++k)
        sum += std::exp(xp[k] - m);
      for (int32_t k = 0; k < c.c; ++k) {
        const double want = std::exp(xp[k] - m) / sum;
        EXPECT_LE(std::fabs(narrow[p * c.c + k] - want), 1e-6 * want + 1e-9)
            << c.positions << "x" << c.c << " at " << p << "," << k;
      }
    }
    for (bool wide : Widths()) {
      std::vector<float> y(n);
      SoftmaxPositions(x.data(), y.data(), c.positions, c.c, wide);
      // The call below overwrites its input, so the copy is renewed for each width.
      in_place = x;
      SoftmaxPositions(in_place.data(), in_place.data(), c.positions, c.c, wide);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(SameBits(y[i], narrow[i])) << c.positions << "x" << c.c << " wide " << wide;
        EXPECT_TRUE(SameBits(in_place[i], narrow[i])) << c.positions << "x" << c.c << " in place";
      }
    }
  }
}

TEST(VectorMathTest, SoftmaxNanStaysInItsPosition) {
  std::vector<float> x(30 * 12, 0.5f);
  // Index 161, value 5 of position 13. The NaN enters that position's sum and so reaches all 12 of
  // its outputs, indices 156 to 167.
  x[13 * 12 + 5] = std::numeric_limits<float>::quiet_NaN();
  for (bool wide : Widths()) {
    std::vector<float> y(x.size());
    SoftmaxPositions(x.data(), y.data(), 30, 12, wide);
    for (size_t i = 0; i < y.size(); ++i) {
      // Each other position holds twelve equal inputs, which share the total of 1 evenly.
      if (i / 12 == 13)
        EXPECT_TRUE(std::isnan(y[i])) << i;
      else
        EXPECT_FLOAT_EQ(y[i], 1.0f / 12) << i;
    }
  }
}

}  // namespace
}  // namespace nexel
