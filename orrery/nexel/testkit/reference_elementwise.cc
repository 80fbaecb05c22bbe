#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orrery/nexel/testkit/reference_ops.h"

namespace nexel {
namespace testkit {
namespace {

// Eltwise and EltwiseProd over all elements, Fusion and SEScale with bottom 1 a per-channel
// vector (h = w = 1) of every batch item. Float bottoms: Eltwise adds the real values
// (x 2^-fl; raw when both fl are 0) and, for a declared fixed-point top, gives the sum in
// units of 2^-top_fl unrounded; EltwiseProd multiplies likewise; Fusion and SEScale combine
// the stored values as they are. Negative results become 0 under relu (on by default for
// the two Eltwise keywords only). Fusion publishes its top under its layer name.
class PairOp : public RefOp {
 public:
  explicit PairOp(const Tokens& t) : keyword_(Word(t, 0)) {
    a_ = Word(t, 2);
    b_ = Word(t, 3);
    top_names_ = {keyword_ == "Fusion" ? Word(t, 1) : Word(t, 4)};
    declared_ = Int(t, 5, 4);
    fl_ = Int(t, 6);
    relu_ = Int(t, 7, keyword_ == "Eltwise" || keyword_ == "EltwiseProd" ? 1 : 0) != 0;
  }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& a = tops->at(a_);
    const RefTensor& b = tops->at(b_);
    const bool sum = keyword_ == "Eltwise" || keyword_ == "Fusion";
    const bool per_channel = keyword_ == "Fusion" || keyword_ == "SEScale";
    const bool real = keyword_ == "Eltwise" || keyword_ == "EltwiseProd";
    RefTensor out = Shaped(a.n, a.h, a.w, a.c, fl_, real ? declared_ : 0);
    const double sa = real ? std::ldexp(1.0, -a.fl) : 1.0;
    const double sb = real ? std::ldexp(1.0, -b.fl) : 1.0;
    const double st = keyword_ == "Eltwise" && declared_ != 4 ? std::ldexp(1.0, fl_) : 1.0;
    const size_t per_item = static_cast<size_t>(a.h) * a.w * a.c;
    for (size_t i = 0; i < a.v.size(); ++i) {
      const size_t j = per_channel ? i / per_item * a.c + i % a.c : i;
      const double x = a.v[i] * sa, y = b.v[j] * sb;
      const double mx = (std::fabs(a.v[i]) + a.mag[i]) * sa;
      const double my = (std::fabs(b.v[j]) + b.mag[j]) * sb;
      double v = sum ? (x + y) * st : x * y;
      if (relu_ && v < 0)
        v = 0;
      out.v[i] = v;
      out.mag[i] = sum ? (mx + my) * st : mx * my;
    }
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::string keyword_, a_, b_;
  int32_t declared_ = 4;
  int32_t fl_ = 0;
  bool relu_ = false;
};

// MatrixMul of float blobs: A (H0·W0 x C0, or its transpose) times the transpose of B
// (H1·W1 x C1, or its transpose), first batch item only; the top is (num A, H0, W0, N), or
// (num A, C0, 1, N) when A is transposed.
class MatrixMulOp : public RefOp {
 public:
  explicit MatrixMulOp(const Tokens& t) {
    a_ = Word(t, 2);
    ta_ = Int(t, 3) != 0;
    b_ = Word(t, 4);
    tb_ = Int(t, 5) != 0;
    top_names_ = {Word(t, 6)};
    fl_ = Int(t, 8);
  }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& a = tops->at(a_);
    const RefTensor& b = tops->at(b_);
    const int32_t m = ta_ ? a.c : a.h * a.w;
    const int32_t k_size = ta_ ? a.h * a.w : a.c;
    const int32_t n = tb_ ? b.c : b.h * b.w;
    // Element (row r, column k) of a bottom read as a matrix, transposed or not.
    auto at = [](const RefTensor& x, bool transposed, int32_t r, int32_t k) {
      return transposed ? static_cast<size_t>(k) * x.c + r : static_cast<size_t>(r) * x.c + k;
    };
    RefTensor out = Shaped(a.n, ta_ ? a.c : a.h, ta_ ? 1 : a.w, n, fl_, 0);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) {
        double sum = 0, mag = 0;
        for (int32_t k = 0; k < k_size; ++k) {
          const size_t p = at(a, ta_, i, k), q = at(b, tb_, j, k);
          sum += a.v[p] * b.v[q];
          mag += (std::fabs(a.v[p]) + a.mag[p]) * (std::fabs(b.v[q]) + b.mag[q]);
        }
        out.v[static_cast<size_t>(i) * n + j] = sum;
        out.mag[static_cast<size_t>(i) * n + j] = mag;
      }
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::string a_, b_;
  bool ta_ = false, tb_ = false;
  int32_t fl_ = 0;
};

}  // namespace

std::shared_ptr<RefOp> MakeElementwiseRefOp(const Tokens& t,
                                            char mode,
                                            const std::vector<uint8_t>& weights,
                                            size_t* pos,
                                            const RefBlobLookup& blob,
                                            std::string* error) {
  const std::string keyword = Word(t, 0);
  if (keyword == "Eltwise" || keyword == "EltwiseProd" || keyword == "Fusion" ||
      keyword == "SEScale") {
    auto pair = std::make_shared<PairOp>(t);
    if (!blob(pair->a()) || !blob(pair->b()))
      *error = keyword + " needs two known bottoms";
    return pair;
  }
  if (keyword == "MatrixMul") {
    auto mul = std::make_shared<MatrixMulOp>(t);
    if (!blob(mul->a()) || !blob(mul->b()))
      *error = "MatrixMul needs two known bottoms";
    else if (Int(t, 7, 4) != 4)
      *error = "the reference multiplies float matrices only";
    return mul;
  }
  return nullptr;
}

}  // namespace testkit
}  // namespace nexel
