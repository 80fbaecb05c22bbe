#include "orrery/nexel/testkit/reference_layers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace nexel {
namespace testkit {
namespace {

using Tokens = std::vector<std::string>;

int32_t Int(const Tokens& t, size_t i, int32_t fallback = 0) {
  return i < t.size() ? static_cast<int32_t>(std::stol(t[i])) : fallback;
}

std::string Word(const Tokens& t, size_t i) {
  return i < t.size() ? t[i] : std::string();
}

// count raw floats at *pos; false when the stream is too short.
bool ReadFloats(const std::vector<uint8_t>& bytes,
                size_t* pos,
                int64_t count,
                std::vector<double>* out) {
  if (count < 0 || *pos + static_cast<size_t>(count) * 4 > bytes.size())
    return false;
  for (int64_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, bytes.data() + *pos + i * 4, 4);
    out->push_back(f);
  }
  *pos += static_cast<size_t>(count) * 4;
  return true;
}

RefTensor SameShape(const RefTensor& in) {
  RefTensor out;
  out.n = in.n;
  out.h = in.h;
  out.w = in.w;
  out.c = in.c;
  out.v.assign(in.v.size(), 0.0);
  out.mag.assign(in.v.size(), 0.0);
  return out;
}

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
    top_names_ = {Word(t, 1)};
    fl_ = Int(t, 5);
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    const size_t positions = static_cast<size_t>(in.h) * in.w;
    double a = 0, a_mag = 0, b = 0, b_mag = 0;
    for (size_t p = 0; p < positions; ++p) {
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
    a /= static_cast<double>(positions);
    a_mag /= static_cast<double>(positions);
    b /= in.c;
    b_mag /= in.c;
    RefTensor out;
    out.n = in.n;
    out.h = out.w = out.c = 1;
    out.fl = fl_;
    out.requested_type = 4;
    out.v.assign(static_cast<size_t>(in.n), 0.0);
    out.mag.assign(out.v.size(), 0.0);
    out.v[0] = std::min(b, a);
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
    size_t f = 2;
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
    if (!in) {
      *error = "unknown bottom " + bottom_;
      return;
    }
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
  std::vector<double> gamma_, beta_, mean_, var_;
};

// Copies in stored units from fl_in to fl_out (floats: x 2^(fl_out - fl_in)).
double Rescale(double v, int32_t fl_in, int32_t fl_out) {
  return std::ldexp(v, fl_out - fl_in);
}

RefTensor Shaped(int32_t n, int32_t h, int32_t w, int32_t c, int32_t fl, int32_t requested) {
  RefTensor out;
  out.n = n;
  out.h = h;
  out.w = w;
  out.c = c;
  out.fl = fl;
  out.requested_type = requested;
  out.v.assign(static_cast<size_t>(n) * h * w * c, 0.0);
  out.mag.assign(out.v.size(), 0.0);
  return out;
}

int32_t Inherited(const RefTensor& in) {
  return in.requested_type != 0 ? in.requested_type : 4;
}

// Channel concatenation of the first batch item; a declared integer top type rescales
// every value to the top's fraction length, 2^p x (v + 2^(p+1)) when narrowing.
class ConcatOp : public RefOp {
 public:
  explicit ConcatOp(const Tokens& t) {
    const int32_t n = Int(t, 2);
    for (int32_t i = 0; i < n; ++i)
      bottoms_.push_back(Word(t, 3 + i));
    top_names_ = {Word(t, 3 + n)};
    declared_ = Int(t, 4 + n);
    fl_ = Int(t, 5 + n);
  }
  const std::vector<std::string>& bottoms() const { return bottoms_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& first = tops->at(bottoms_[0]);
    int32_t c = 0;
    for (const std::string& b : bottoms_)
      c += tops->at(b).c;
    RefTensor out = Shaped(first.n, first.h, first.w, c, fl_, declared_);
    int32_t offset = 0;
    for (const std::string& name : bottoms_) {
      const RefTensor& in = tops->at(name);
      const int p = fl_ - in.fl;
      for (size_t pos = 0; pos < static_cast<size_t>(first.h) * first.w; ++pos)
        for (int k = 0; k < in.c; ++k) {
          const double v = in.v[pos * in.c + k];
          const double m = in.mag[pos * in.c + k];
          const size_t at = pos * c + offset + k;
          if (declared_ == 4) {
            out.v[at] = v;
            out.mag[at] = m;
          } else {
            const double add = p < 0 ? std::ldexp(1.0, p + 1) : 0.0;
            out.v[at] = std::ldexp(v + add, p);
            out.mag[at] = std::ldexp(m + std::fabs(add), p);
          }
        }
      offset += in.c;
    }
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::vector<std::string> bottoms_;
  int32_t declared_ = 4;
  int32_t fl_ = 0;
};

// Splits the first batch item along channels (1), rows (2) or columns (3).
class SliceOp : public RefOp {
 public:
  explicit SliceOp(const Tokens& t) {
    bottom_ = Word(t, 2);
    axis_ = Int(t, 3);
    const int32_t p = Int(t, 4);
    size_t f = 5;
    if (p != 0) {
      points_.push_back(0);
      for (int32_t i = 0; i < p; ++i)
        points_.push_back(Int(t, f++));
    }
    const int32_t n = Int(t, f++);
    for (int32_t j = 0; j < n; ++j) {
      top_names_.push_back(Word(t, f++));
      fls_.push_back(Int(t, f++));
    }
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    const int32_t s = axis_ == 1 ? in.c : axis_ == 2 ? in.h : in.w;
    const int32_t t = static_cast<int32_t>(top_names_.size());
    std::vector<int32_t> starts(t), sizes(t);
    for (int32_t j = 0; j < t; ++j) {
      if (points_.empty() && axis_ == 1) {
        starts[j] = j * (s / t);
        sizes[j] = s / t;
      } else {
        starts[j] = points_.empty() ? j * (s / t) : points_[j];
        const int32_t end = j + 1 < t ? (points_.empty() ? (j + 1) * (s / t) : points_[j + 1]) : s;
        sizes[j] = end - starts[j];
      }
    }
    for (int32_t j = 0; j < t; ++j) {
      const int32_t h = axis_ == 2 ? sizes[j] : in.h;
      const int32_t w = axis_ == 3 ? sizes[j] : in.w;
      const int32_t c = axis_ == 1 ? sizes[j] : in.c;
      RefTensor out = Shaped(1, h, w, c, fls_[j], Inherited(in));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t k = 0; k < c; ++k) {
            const int32_t sy = y + (axis_ == 2 ? starts[j] : 0);
            const int32_t sx = x + (axis_ == 3 ? starts[j] : 0);
            const int32_t sk = k + (axis_ == 1 ? starts[j] : 0);
            const size_t from = (static_cast<size_t>(sy) * in.w + sx) * in.c + sk;
            const size_t to = (static_cast<size_t>(y) * w + x) * c + k;
            out.v[to] = Rescale(in.v[from], in.fl, fls_[j]);
            out.mag[to] = Rescale(in.mag[from], in.fl, fls_[j]);
          }
      (*tops)[top_names_[j]] = out;
    }
  }

 private:
  std::string bottom_;
  int32_t axis_ = 1;
  std::vector<int32_t> points_;
  std::vector<int32_t> fls_;
};

// Channel shuffle: within each position, block (j, i) of `shuffle` channels moves from
// j x d + i x shuffle to (i x group + j) x shuffle, d = C / group.
class ShuffleOp : public RefOp {
 public:
  explicit ShuffleOp(const Tokens& t) {
    shuffle_ = Int(t, 2);
    group_ = Int(t, 3);
    bottom_ = Word(t, 4);
    top_names_ = {Word(t, 5)};
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    RefTensor out = Shaped(1, in.h, in.w, in.c, in.fl, Inherited(in));
    const int32_t d = in.c / group_;
    const int32_t blocks = d / shuffle_;
    for (size_t p = 0; p < static_cast<size_t>(in.h) * in.w; ++p)
      for (int32_t i = 0; i < blocks; ++i)
        for (int32_t j = 0; j < group_; ++j)
          for (int32_t k = 0; k < shuffle_; ++k) {
            const size_t from = p * in.c + j * d + i * shuffle_ + k;
            const size_t to = p * in.c + (i * group_ + j) * shuffle_ + k;
            out.v[to] = in.v[from];
            out.mag[to] = in.mag[from];
          }
    (*tops)[top_names_[0]] = out;
  }

 private:
  int32_t shuffle_ = 1, group_ = 1;
  std::string bottom_;
};

// Two bottoms A and B of C channels, m = C / 2, blocks of g: top 0 interleaves the first
// halves (A block, B block, ...), top 1 the second halves.
class ShuffleNetOp : public RefOp {
 public:
  explicit ShuffleNetOp(const Tokens& t) {
    const int32_t n = Int(t, 2);
    size_t f = 3;
    for (int32_t i = 0; i < n; ++i)
      bottoms_.push_back(Word(t, f++));
    block_ = Int(t, f++);
    const int32_t tops = Int(t, f++);
    for (int32_t j = 0; j < tops; ++j) {
      top_names_.push_back(Word(t, f++));
      fls_.push_back(Int(t, f++));
    }
  }
  const std::vector<std::string>& bottoms() const { return bottoms_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& a = tops->at(bottoms_[0]);
    const RefTensor& b = tops->at(bottoms_[1]);
    const int32_t m = a.c / 2;
    RefTensor out[2] = {Shaped(1, a.h, a.w, a.c, fls_[0], 0), Shaped(1, b.h, b.w, b.c, fls_[1], 0)};
    for (size_t pos = 0; pos < static_cast<size_t>(a.h) * a.w; ++pos)
      for (int32_t p = 0; p < m; p += block_)
        for (int32_t k = 0; k < block_; ++k)
          for (int half = 0; half < 2; ++half) {
            const size_t from = pos * a.c + half * m + p + k;
            RefTensor& o = out[half];
            o.v[pos * a.c + 2 * p + k] = Rescale(a.v[from], a.fl, fls_[half]);
            o.mag[pos * a.c + 2 * p + k] = Rescale(a.mag[from], a.fl, fls_[half]);
            o.v[pos * a.c + 2 * p + block_ + k] = Rescale(b.v[from], b.fl, fls_[half]);
            o.mag[pos * a.c + 2 * p + block_ + k] = Rescale(b.mag[from], b.fl, fls_[half]);
          }
    (*tops)[top_names_[0]] = out[0];
    (*tops)[top_names_[1]] = out[1];
  }

 private:
  std::vector<std::string> bottoms_;
  int32_t block_ = 1;
  std::vector<int32_t> fls_;
};

// Flatten, Crop and Reshape: the same values in another shape or a window of them.
class MoveOp : public RefOp {
 public:
  explicit MoveOp(const Tokens& t) : keyword_(Word(t, 0)) {
    size_t f = 2;
    if (keyword_ == "Crop") {
      for (int32_t& v : crop_)
        v = Int(t, f++);
    } else if (keyword_ == "Reshape") {
      for (int32_t& v : target_)
        v = Int(t, f++);
    }
    bottom_ = Word(t, f++);
    top_names_ = {Word(t, f++)};
  }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    const RefTensor& in = tops->at(bottom_);
    RefTensor out;
    if (keyword_ == "Crop") {
      out = Shaped(in.n, crop_[3], crop_[4], crop_[5], in.fl, Inherited(in));
      for (int32_t n = 0; n < in.n; ++n)
        for (int32_t y = 0; y < out.h; ++y)
          for (int32_t x = 0; x < out.w; ++x)
            for (int32_t k = 0; k < out.c; ++k) {
              const size_t from =
                  ((static_cast<size_t>(n) * in.h + crop_[0] + y) * in.w + crop_[1] + x) * in.c +
                  crop_[2] + k;
              const size_t to = ((static_cast<size_t>(n) * out.h + y) * out.w + x) * out.c + k;
              out.v[to] = in.v[from];
              out.mag[to] = in.mag[from];
            }
    } else {
      int32_t s[4] = {in.n, 1, 1, in.h * in.w * in.c};
      if (keyword_ == "Reshape") {
        const int32_t b[4] = {in.n, in.h, in.w, in.c};
        const int64_t count = int64_t{in.n} * in.h * in.w * in.c;
        int inferred = -1;
        for (int i = 0; i < 4; ++i) {
          s[i] = target_[i] == 0 ? b[i] : target_[i];
          if (target_[i] < 0)
            inferred = i;
        }
        int64_t known = 1;
        for (int i = 0; i < 3; ++i)
          known *= i == inferred ? 1 : s[i];
        if (inferred == 3)
          s[3] = static_cast<int32_t>(count / known);
        else if (inferred >= 0)
          s[inferred] = static_cast<int32_t>(count / (known * s[3]));
      }
      out = Shaped(s[0], s[1], s[2], s[3], in.fl, Inherited(in));
      out.v = in.v;
      out.mag = in.mag;
    }
    (*tops)[top_names_[0]] = out;
  }

 private:
  std::string keyword_;
  int32_t crop_[6] = {0, 0, 0, 0, 0, 0};
  int32_t target_[4] = {0, 0, 0, 0};
  std::string bottom_;
};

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

// "Pooling" / "PoolingDown" over a float bottom.
class PoolOp : public RefOp {
 public:
  explicit PoolOp(const Tokens& t) {
    p_.round_down = Word(t, 0) == "PoolingDown";
    p_.kh = Int(t, 2);
    p_.kw = Int(t, 3);
    p_.sh = Int(t, 4);
    p_.sw = Int(t, 5);
    p_.ph = Int(t, 6);
    p_.pw = Int(t, 7);
    p_.top_type = Int(t, 8);
    p_.top_fl = Int(t, 9);
    p_.pool = Word(t, 10);
    bottom_ = Word(t, 11);
    top_names_ = {Word(t, 12)};
  }
  const std::string& bottom() const { return bottom_; }
  const RefPoolParams& params() const { return p_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    (*tops)[top_names_[0]] = RefPooling(tops->at(bottom_), p_);
  }

 private:
  RefPoolParams p_;
  std::string bottom_;
};

// "UpSampling" over a float bottom; the top is named after the layer.
class UpSampleOp : public RefOp {
 public:
  explicit UpSampleOp(const Tokens& t) {
    top_names_ = {Word(t, 1)};
    bottom_ = Word(t, 2);
    mode_ = Word(t, 4);
  }
  const std::string& bottom() const { return bottom_; }
  void Run(std::map<std::string, RefTensor>* tops) const override {
    (*tops)[top_names_[0]] = RefUpSample(tops->at(bottom_), 4, mode_);
  }

 private:
  std::string bottom_, mode_;
};

}  // namespace

RefTensor RefPooling(const RefTensor& in, const RefPoolParams& p) {
  const auto extent = [&](int64_t size, int64_t k, int64_t s, int64_t pad) {
    const int64_t span = size + 2 * pad - k;
    return p.round_down ? span / s + 1
                        : static_cast<int64_t>(std::ceil(static_cast<double>(span) / s)) + 1;
  };
  RefTensor out;
  out.n = in.n;
  out.h = static_cast<int32_t>(extent(in.h, p.kh, p.sh, p.ph));
  out.w = static_cast<int32_t>(extent(in.w, p.kw, p.sw, p.pw));
  out.c = in.c;
  out.fl = p.top_fl;
  const size_t count = static_cast<size_t>(out.n) * out.h * out.w * out.c;
  out.v.assign(count, 0.0);
  out.mag.assign(count, 0.0);
  const bool max = p.pool == "MAX";
  if (!max && p.pool != "AVE")
    return out;
  const double scale = std::ldexp(1.0, -in.fl);
  for (int32_t n = 0; n < out.n; ++n) {
    for (int32_t j = 0; j < out.h; ++j) {
      for (int32_t k = 0; k < out.w; ++k) {
        const int64_t hs = int64_t{j} * p.sh - p.ph, ws = int64_t{k} * p.sw - p.pw;
        const int64_t he = std::min<int64_t>(hs + p.kh, in.h);
        const int64_t we = std::min<int64_t>(ws + p.kw, in.w);
        const double divisor = static_cast<double>((he - hs) * (we - ws));
        for (int32_t c = 0; c < in.c; ++c) {
          double best = p.top_type == 1 ? -128 : p.top_type == 2 ? -32768 : -3.40282347e38;
          double best_mag = 0, sum = 0, sum_mag = 0;
          for (int64_t y = std::max<int64_t>(hs, 0); y < he; ++y) {
            for (int64_t x = std::max<int64_t>(ws, 0); x < we; ++x) {
              const size_t i = ((static_cast<size_t>(n) * in.h + y) * in.w + x) * in.c + c;
              if (in.v[i] > best) {
                best = in.v[i];
                best_mag = in.mag[i];
              }
              sum += in.v[i];
              sum_mag += std::fabs(in.v[i]) + in.mag[i];
            }
          }
          const size_t o = ((static_cast<size_t>(n) * out.h + j) * out.w + k) * out.c + c;
          if (max) {
            double v = best;
            const int32_t d = p.top_fl - in.fl;
            if (p.top_type == 2 && d != 0) {
              const double r = d < 0 ? std::ldexp(1.0, -d - 1) : 0.0;
              v = std::min(32767.0, std::max(-32768.0, std::trunc((v + r) * std::ldexp(1.0, d))));
            }
            out.v[o] = v;
            out.mag[o] = std::fabs(best) + best_mag;
          } else if (divisor > 0) {
            if (p.top_type == 4) {
              out.v[o] = sum * scale / divisor;
              out.mag[o] = sum_mag * scale / divisor;
            } else {
              const double low = p.top_type == 1 ? -128 : -2047;
              const double high = p.top_type == 1 ? 127 : 2047;
              out.v[o] = std::min(high, std::max(low, std::round(sum / divisor)));
            }
          }
        }
      }
    }
  }
  return out;
}

RefTensor RefUpSample(const RefTensor& in, int32_t bottom_type, const std::string& mode) {
  RefTensor out;
  out.n = in.n;
  out.h = 2 * in.h;
  out.w = 2 * in.w;
  out.c = in.c;
  out.fl = in.fl;
  out.requested_type = in.requested_type != 0 ? in.requested_type : bottom_type;
  const size_t count = static_cast<size_t>(out.n) * out.h * out.w * out.c;
  out.v.assign(count, 0.0);
  out.mag.assign(count, 0.0);
  const auto at = [&](int32_t n, int32_t y, int32_t x, int32_t c) {
    return ((static_cast<size_t>(n) * in.h + y) * in.w + x) * in.c + c;
  };
  const auto out_at = [&](int32_t n, int32_t y, int32_t x, int32_t c) {
    return ((static_cast<size_t>(n) * out.h + y) * out.w + x) * out.c + c;
  };
  if (mode != "LINEAR" && mode != "BILINEAR") {
    for (int32_t n = 0; n < out.n; ++n)
      for (int32_t y = 0; y < out.h; ++y)
        for (int32_t x = 0; x < out.w; ++x)
          for (int32_t c = 0; c < out.c; ++c) {
            out.v[out_at(n, y, x, c)] = in.v[at(n, y / 2, x / 2, c)];
            out.mag[out_at(n, y, x, c)] = std::fabs(in.v[at(n, y / 2, x / 2, c)]);
          }
    return out;
  }
  // Source index and neighbour share of output position i over an extent of size.
  const auto source = [&](int32_t i, int32_t size, int32_t* index, double* a) {
    const double t = (i + 0.5) * 0.5 - 0.5;
    *index = static_cast<int32_t>(std::floor(t));
    *a = t - *index;
    if (mode == "BILINEAR") {
      if (*index < 0) {
        *index = 0;
        *a = 0;
      }
      if (*index >= size - 1) {
        *index = size - 1;
        *a = 0;
      }
    }
  };
  const bool integer = bottom_type != 4;
  for (int32_t y = 0; y < out.h; ++y) {
    int32_t r;
    double ay;
    source(y, in.h, &r, &ay);
    for (int32_t x = 0; x < out.w; ++x) {
      int32_t col;
      double ax;
      source(x, in.w, &col, &ax);
      const int32_t rows[2] = {r, r + 1}, cols[2] = {col, col + 1};
      const double wy[2] = {1 - ay, ay}, wx[2] = {1 - ax, ax};
      const int64_t dy[2] = {std::lround((1 - ay) * 512), 512 - std::lround((1 - ay) * 512)};
      const int64_t dx[2] = {std::lround((1 - ax) * 512), 512 - std::lround((1 - ax) * 512)};
      for (int32_t c = 0; c < in.c; ++c) {
        double v = 0, mag = 0;
        int64_t iv = 0;
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            if (rows[a] < 0 || rows[a] >= in.h || cols[b] < 0 || cols[b] >= in.w)
              continue;
            const double x_in = in.v[at(0, rows[a], cols[b], c)];
            v += x_in * wy[a] * wx[b];
            mag += (std::fabs(x_in) + in.mag[at(0, rows[a], cols[b], c)]) * wy[a] * wx[b];
            iv += static_cast<int64_t>(x_in) * dy[a] * dx[b];
          }
        }
        // Floor division by 2^18 (the engine's arithmetic shift).
        out.v[out_at(0, y, x, c)] =
            integer ? static_cast<double>(iv >= 0 ? iv / 262144 : -((-iv + 262143) / 262144)) : v;
        out.mag[out_at(0, y, x, c)] = integer ? 0 : mag;
      }
    }
  }
  return out;
}

bool IsRefOpKeyword(const std::string& keyword) {
  static const char* const kKeywords[] = {
      "Normalization", "SymMean",     "InstanceNorm", "BatchNormalization",
      "Concat",        "Slice",       "Shuffle",      "ShuffleNet",
      "Flatten",       "Crop",        "Reshape",      "Eltwise",
      "EltwiseProd",   "Fusion",      "SEScale",      "MatrixMul",
      "Pooling",       "PoolingDown", "UpSampling"};
  for (const char* k : kKeywords) {
    if (keyword == k)
      return true;
  }
  return false;
}

std::shared_ptr<RefOp> MakeRefOp(const Tokens& t,
                                 char mode,
                                 const std::vector<uint8_t>& weights,
                                 size_t* pos,
                                 const RefBlobLookup& blob,
                                 std::string* error) {
  const std::string keyword = Word(t, 0);
  std::shared_ptr<RefOp> op;
  if ((keyword == "Normalization" || keyword == "SymMean") && !blob(Word(t, 2))) {
    *error = "unknown bottom " + Word(t, 2);
    return nullptr;
  }
  if (keyword == "Normalization") {
    op = std::make_shared<NormalizationOp>(t);
  } else if (keyword == "SymMean") {
    op = std::make_shared<SymMeanOp>(t);
  } else if (keyword == "InstanceNorm" || keyword == "BatchNormalization") {
    if (mode == 'A') {
      *error = keyword + " reads raw floats; the stream is in mode A";
      return nullptr;
    }
    op = std::make_shared<ChannelNormOp>(t, keyword == "BatchNormalization", weights, pos, blob,
                                         error);
  } else if (keyword == "Concat") {
    auto concat = std::make_shared<ConcatOp>(t);
    for (const std::string& b : concat->bottoms()) {
      if (!blob(b))
        *error = "unknown bottom " + b;
    }
    op = concat;
  } else if (keyword == "ShuffleNet") {
    auto net = std::make_shared<ShuffleNetOp>(t);
    if (net->bottoms().size() != 2 || !blob(net->bottoms()[0]) || !blob(net->bottoms()[1]))
      *error = "ShuffleNet needs two known bottoms";
    op = net;
  } else if (keyword == "Slice") {
    if (!blob(Word(t, 2)))
      *error = "unknown bottom " + Word(t, 2);
    op = std::make_shared<SliceOp>(t);
  } else if (keyword == "Shuffle" || keyword == "Flatten" || keyword == "Crop" ||
             keyword == "Reshape") {
    const size_t bottom_at = keyword == "Shuffle"   ? 4
                             : keyword == "Flatten" ? 2
                             : keyword == "Crop"    ? 8
                                                    : 6;
    if (!blob(Word(t, bottom_at)))
      *error = "unknown bottom " + Word(t, bottom_at);
    if (keyword == "Shuffle")
      op = std::make_shared<ShuffleOp>(t);
    else
      op = std::make_shared<MoveOp>(t);
  } else if (keyword == "Eltwise" || keyword == "EltwiseProd" || keyword == "Fusion" ||
             keyword == "SEScale") {
    auto pair = std::make_shared<PairOp>(t);
    if (!blob(pair->a()) || !blob(pair->b()))
      *error = keyword + " needs two known bottoms";
    op = pair;
  } else if (keyword == "MatrixMul") {
    auto mul = std::make_shared<MatrixMulOp>(t);
    if (!blob(mul->a()) || !blob(mul->b()))
      *error = "MatrixMul needs two known bottoms";
    else if (Int(t, 7, 4) != 4)
      *error = "the reference multiplies float matrices only";
    op = mul;
  } else if (keyword == "Pooling" || keyword == "PoolingDown") {
    auto pool = std::make_shared<PoolOp>(t);
    if (!blob(pool->bottom()))
      *error = "unknown bottom " + pool->bottom();
    else if (pool->params().top_type != 4)
      *error = "an integer pooling top over a float bottom";
    op = pool;
  } else if (keyword == "UpSampling") {
    auto up = std::make_shared<UpSampleOp>(t);
    if (!blob(up->bottom()))
      *error = "unknown bottom " + up->bottom();
    op = up;
  } else {
    *error = "layer the reference does not know: " + keyword;
    return nullptr;
  }
  if (!error->empty())
    return nullptr;
  return op;
}

}  // namespace testkit
}  // namespace nexel
