/*
 * Recomputes normalisation layers in double precision, giving each output element a value and a
 * magnitude for the tolerance. MakeNormRefOp picks a class by keyword, and the constructors read
 * their tokens by position. The channel-wise op also takes its parameters from the weight stream
 * and moves *pos, so ops must be built in the order their arrays lie in the stream. Run looks its
 * bottom up by name in the shared map and stores the top there, so whatever produces the bottom
 * has to run first.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orrery/nexel/testkit/reference_ops.h"

namespace nexel {
namespace testkit {
namespace {

// L2 normalisation of every channel vector of the first batch item, no epsilon.
class NormalizationOp : public RefOp {
 public:
  explicit NormalizationOp(const Tokens& t) {
    bottom_ = Word(t, 2);
    top_names_ = {Word(t, 3)};
    fl_ = Int(t, 5);
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    // SameShape fills the top with zeros and the loop covers h x w positions only, so batch items
    // after the first stay 0. The result is stored after the loop, which lets a top reuse its
    // bottom's name.
    RefTensor out = SameShape(in);
    out.fl = fl_;
    out.requested_type = 4;
    for (size_t p = 0; p < static_cast<size_t>(in.h) * in.w; ++p) {
      double sum = 0;
      for (int c = 0; c < in.c; ++c)
        sum += in.v[p * in.c + c] * in.v[p * in.c + c];
      const double s = std::sqrt(sum);
      for (int c = 0; c < in.c; ++c) {
        const size_t i = p * in.c + c;
        // A channel vector (3, 4) has sum 25 and s = 5, giving 0.6 and 0.8. With no epsilon in the
        // divisor, an all-zero vector yields NaN.
        out.v[i] = in.v[i] / s;
        out.mag[i] = (std::fabs(in.v[i]) + in.mag[i]) / s;
      }
    }
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::string bottom_;
  int32_t fl_ = 0;
};

// min(mean of the per-position maxima, mean of the per-channel maxima), every maximum
// starting at the smallest normal float.
class SymMeanOp : public RefOp {
 public:
  explicit SymMeanOp(const Tokens& t) {
    bottom_ = Word(t, 2);
    // The top takes the layer's own name, token 1; no separate top token is read.
    top_names_ = {Word(t, 1)};
    fl_ = Int(t, 5);
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    const size_t positions = static_cast<size_t>(in.h) * in.w;
    double a = 0, a_mag = 0, b = 0, b_mag = 0;
    for (size_t p = 0; p < positions; ++p) {
      // A position without a value above FLT_MIN contributes FLT_MIN itself and a zero input
      // magnitude. The comparison is strict, so among equal maxima the first one supplies the
      // magnitude.
      double m = FLT_MIN, mag = 0;
      for (int c = 0; c < in.c; ++c) {
        if (in.v[p * in.c + c] > m) {
          m = in.v[p * in.c + c];
          mag = in.mag[p * in.c + c];
        }
      }
      a += m;
      a_mag += std::fabs(m) + mag;
    }
    for (int c = 0; c < in.c; ++c) {
      double m = FLT_MIN, mag = 0;
      for (size_t p = 0; p < positions; ++p) {
        if (in.v[p * in.c + c] > m) {
          m = in.v[p * in.c + c];
          mag = in.mag[p * in.c + c];
        }
      }
      b += m;
      b_mag += std::fabs(m) + mag;
    }
    // For two positions (1, 5) and (2, 4), a = (5 + 4) / 2 = 4.5 and b = (2 + 5) / 2 = 3.5, so the
    // top is 3.5.
    a /= static_cast<double>(positions);
    a_mag /= static_cast<double>(positions);
    b /= in.c;
    b_mag /= in.c;
    RefTensor out;
    out.n = in.n;
    out.h = out.w = out.c = 1;
    out.fl = fl_;
    out.requested_type = 4;
    // The top has one value per batch item, but only item 0 is computed; the rest stay 0.
    out.v.assign(static_cast<size_t>(in.n), 0.0);
    out.mag.assign(out.v.size(), 0.0);
    out.v[0] = std::min(b, a);
    // Adding both magnitudes covers whichever mean the minimum selects.
    out.mag[0] = a_mag + b_mag;
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::string bottom_;
  int32_t fl_ = 0;
};

// Per-channel affine map out = x x scale[c] + shift[c] (relu when asked), with how the
// parameters arise: InstanceNorm from the image's own statistics, BatchNormalization from
// the stored mean and variance.
class ChannelNormOp : public RefOp {
 public:
  ChannelNormOp(const Tokens& t,
                bool batch,
                const std::vector<uint8_t>& bytes,
                size_t* pos,
                const RefBlobLookup& blob,
                std::string* error)
      : batch_(batch) {
    // f has to step over unused tokens too, because later fields are found by position. The
    // fraction length, bottom and top land on tokens 10, 11 and 12 for InstanceNorm and on 14, 15
    // and 16 for BatchNormalization.
    size_t f = 2;
    // The token is a decimal exponent: -5 gives 1e-5, rounded to float before it enters the double
    // arithmetic.
    epsilon_ = static_cast<float>(std::pow(10.0, Int(t, f++)));
    affine_ = Int(t, f++) != 0;
    relu_ = Int(t, f++) != 0;
    if (batch)
      f += 4;  // mean and var types and fls
    f += 4;    // gamma and beta types and fls
    f += 1;    // top type
    fl_ = Int(t, f++);
    bottom_ = Word(t, f++);
    top_names_ = {Word(t, f++)};
    const RefTensor* in = blob(bottom_);
    // The bottom's shape sets the array lengths, so without it nothing is read and *pos stays put.
    if (!in) {
      *error = "unknown bottom " + bottom_;
      return;
    }
    // Arrays follow in the order gamma, beta, mean, var, each of n x c floats. With n = 1, c = 3
    // and all four present, *pos moves by 48 bytes. Run uses the first c entries of each.
    const int64_t count = int64_t{in->n} * in->c;
    bool ok = true;
    if (affine_)
      ok = ReadFloats(bytes, pos, count, &gamma_) && ReadFloats(bytes, pos, count, &beta_);
    if (ok && batch)
      ok = ReadFloats(bytes, pos, count, &mean_) && ReadFloats(bytes, pos, count, &var_);
    if (!ok)
      *error = "short parameters for " + Word(t, 1);
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    RefTensor out = SameShape(in);
    out.fl = fl_;
    out.requested_type = in.requested_type != 0 ? in.requested_type : 4;
    const size_t positions = static_cast<size_t>(in.h) * in.w;
    for (int c = 0; c < in.c; ++c) {
      const double gamma = affine_ ? gamma_[c] : 1.0;
      const double beta = affine_ ? beta_[c] : 0.0;
      double mean, inv, conditioning = 1.0;
      if (batch_) {
        mean = mean_[c];
        inv = 1.0 / std::sqrt(var_[c] + epsilon_);
      } else {
        // Statistics come from the first batch item. Values 1 and 3 give mean 2, mean square 5 and
        // variance 5 - 4 = 1, hence a conditioning of about 6 for a small epsilon.
        double sum = 0, sq = 0;
        for (size_t p = 0; p < positions; ++p) {
          sum += in.v[p * in.c + c];
          sq += in.v[p * in.c + c] * in.v[p * in.c + c];
        }
        mean = sum / positions;
        const double var = sq / positions - mean * mean;
        inv = 1.0 / std::sqrt(var + epsilon_);
        // The variance is taken as E[x^2] - mean^2 in float: its error grows with
        // E[x^2] / (variance + epsilon).
        conditioning = 1.0 + (sq / positions) / (var + epsilon_);
      }
      for (size_t p = 0; p < positions; ++p) {
        const size_t i = p * in.c + c;
        double v = (in.v[i] - mean) * inv * gamma + beta;
        if (relu_ && v < 0)
          v = 0;
        out.v[i] = v;
        // Magnitudes of x and the mean are added, not subtracted, so cancellation in x - mean does
        // not shrink the tolerance. A value that relu set to 0 keeps its magnitude.
        out.mag[i] = (std::fabs(in.v[i]) + in.mag[i] + std::fabs(mean)) * inv * std::fabs(gamma) *
                         conditioning +
                     std::fabs(beta);
      }
    }
    (*tops)[top_names_[0]] = out;
  }

 private:
  bool batch_;
  float epsilon_ = 1.0f;
  bool affine_ = false;
  bool relu_ = false;
  int32_t fl_ = 0;
  std::string bottom_;
  // gamma_ and beta_ are filled only when affine_ is set, mean_ and var_ only when batch_ is.
  std::vector<double> gamma_, beta_, mean_, var_;
};

}  // namespace

std::shared_ptr<RefOp> MakeNormRefOp(const Tokens& t,
                                     char mode,
                                     const std::vector<uint8_t>& weights,
                                     size_t* pos,
                                     const RefBlobLookup& blob,
                                     std::string* error) {
  const std::string keyword = Word(t, 0);
  if ((keyword == "Normalization" || keyword == "SymMean") && !blob(Word(t, 2))) {
    *error = "unknown bottom " + Word(t, 2);
    return nullptr;
  }
  if (keyword == "Normalization")
    return std::make_shared<NormalizationOp>(t);
  if (keyword == "SymMean")
    return std::make_shared<SymMeanOp>(t);
  if (keyword == "InstanceNorm" || keyword == "BatchNormalization") {
    // Checked before construction, so a refused line leaves *pos where it was.
    if (mode == 'A') {
      *error = keyword + " reads raw floats; the stream is in mode A";
      return nullptr;
    }
    // The constructor reports through *error while the pointer is still non-null. Callers must
    // test *error before Run, which would index arrays that may be short.
    return std::make_shared<ChannelNormOp>(t, keyword == "BatchNormalization", weights, pos, blob,
                                           error);
  }
  return nullptr;
}

}  // namespace testkit
}  // namespace nexel
