/*
 * Pools and upsamples channel-last tensors, for description lines and for direct callers. PoolOp
 * and UpSampleOp only parse a line and pass the bottom to RefPooling or RefUpSample, which hold
 * the arithmetic and keep no state. The factory accepts float tops and bottoms only, so the
 * integer branches are reached by calling the two functions directly. Run needs the bottom to be
 * in the map already.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orrery/nexel/testkit/reference_ops.h"

namespace nexel {
namespace testkit {
namespace {

// "Pooling" / "PoolingDown" over a float bottom.
class PoolOp : public RefOp {
 public:
  // Absent numeric tokens become 0, not the defaults of RefPoolParams. A line without a top type
  // therefore gets type 0, which the factory reports as an error.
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
  // The 4 declares a float bottom, which selects the real-valued sum instead of the 1/512 weights.
  void Run(std::map<std::string, RefTensor>* tops) const override {
    (*tops)[top_names_[0]] = RefUpSample(tops->at(bottom_), 4, mode_);
  }

 private:
  std::string bottom_, mode_;
};

}  // namespace

RefTensor RefPooling(const RefTensor& in, const RefPoolParams& p) {
  // Size 7 with kernel 2, stride 2 and no padding has span 5: rounding up gives 3 + 1 = 4 outputs,
  // rounding down 2 + 1 = 3.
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
  // Converts a sum of stored values into real units for the float average; integer averages do not
  // use it.
  const double scale = std::ldexp(1.0, -in.fl);
  for (int32_t n = 0; n < out.n; ++n) {
    for (int32_t j = 0; j < out.h; ++j) {
      for (int32_t k = 0; k < out.w; ++k) {
        const int64_t hs = int64_t{j} * p.sh - p.ph, ws = int64_t{k} * p.sw - p.pw;
        // Windows are cut at the bottom and right edges here, but hs and ws may stay negative. The
        // divisor thus counts top and left padding and not bottom or right padding. With height 4,
        // kernel 3, stride 2 and padding 1, the first window counts 3 rows though it reads 2, and
        // the third counts 1.
        const int64_t he = std::min<int64_t>(hs + p.kh, in.h);
        const int64_t we = std::min<int64_t>(ws + p.kw, in.w);
        const double divisor = static_cast<double>((he - hs) * (we - ws));
        for (int32_t c = 0; c < in.c; ++c) {
          // Starts at the lowest value of the top's type, so a maximum over a window with nothing
          // inside the bottom returns that value. Type 1 is int8, 2 is int16, and others use the
          // float limit.
          double best = p.top_type == 1 ? -128 : p.top_type == 2 ? -32768 : -3.40282347e38;
          double best_mag = 0, sum = 0, sum_mag = 0;
          // Starting at 0 skips padding, so it neither competes for the maximum nor adds to the
          // sum.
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
            // A negative d drops fraction bits, and r adds half of the new unit before truncation.
            // With d = -2, a stored 6 becomes (6 + 2) / 4 = 2. A positive d scales up and may
            // saturate: 20000 with d = 1 would be 40000 and is held at 32767.
            const int32_t d = p.top_fl - in.fl;
            if (p.top_type == 2 && d != 0) {
              const double r = d < 0 ? std::ldexp(1.0, -d - 1) : 0.0;
              v = std::min(32767.0, std::max(-32768.0, std::trunc((v + r) * std::ldexp(1.0, d))));
            }
            out.v[o] = v;
            out.mag[o] = std::fabs(best) + best_mag;
          } else if (divisor > 0) {
            // The float average leaves stored units: a sum of 12 at fraction length 1 over divisor
            // 4 gives 12 x 0.5 / 4 = 1.5.
            if (p.top_type == 4) {
              out.v[o] = sum * scale / divisor;
              out.mag[o] = sum_mag * scale / divisor;
            } else {
              // The mean stays in the bottom's stored units, and std::round takes halves away from
              // zero, so -10 / 4 becomes -3. The 16-bit average is limited to 2047 either way,
              // tighter than the 16-bit maximum. No magnitude is written, so it remains 0.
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
  // Every mode string except these two is treated as nearest, where halving the index repeats each
  // source row and column twice.
  if (mode != "LINEAR" && mode != "BILINEAR") {
    for (int32_t n = 0; n < out.n; ++n)
      for (int32_t y = 0; y < out.h; ++y)
        for (int32_t x = 0; x < out.w; ++x)
          for (int32_t c = 0; c < out.c; ++c) {
            out.v[out_at(n, y, x, c)] = in.v[at(n, y / 2, x / 2, c)];
            out.mag[out_at(n, y, x, c)] =
                std::max(std::fabs(in.v[at(n, y / 2, x / 2, c)]), in.mag[at(n, y / 2, x / 2, c)]);
          }
    return out;
  }
  // Source index and neighbour share of output position i over an extent of size.
  const auto source = [&](int32_t i, int32_t size, int32_t* index, double* a) {
    // Maps the centre of output position i onto the source. Positions 0, 1 and 2 give t = -0.25,
    // 0.25 and 0.75, so index -1, 0, 0 and neighbour share 0.75, 0.25, 0.75.
    const double t = (i + 0.5) * 0.5 - 0.5;
    *index = static_cast<int32_t>(std::floor(t));
    *a = t - *index;
    // Only BILINEAR pulls the index back to the edge and gives that sample full weight. LINEAR
    // keeps the outside index, whose share is later dropped without renormalising: a top-left
    // corner output is 0.75 x 0.75 = 0.5625 of the first sample.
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
      // The second weight is the remainder to 512, so rounding cannot break the pair's sum, and
      // the four products add up to 2^18. A share of 0.75 gives 128 and 384.
      const int64_t dy[2] = {std::lround((1 - ay) * 512), 512 - std::lround((1 - ay) * 512)};
      const int64_t dx[2] = {std::lround((1 - ax) * 512), 512 - std::lround((1 - ax) * 512)};
      for (int32_t c = 0; c < in.c; ++c) {
        double v = 0, mag = 0;
        // iv is the fixed-point sum. C++ division truncates towards zero, so negative sums are
        // biased first: -1 becomes -(262144 / 262144) = -1, as a floor requires.
        int64_t iv = 0;
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            // Drops neighbours outside the bottom. For BILINEAR these have weight 0 anyway; for
            // LINEAR this is what darkens the border.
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
        // Integer results carry a magnitude of 0, so they contribute no tolerance of their own.
        out.mag[out_at(0, y, x, c)] = integer ? 0 : mag;
      }
    }
  }
  return out;
}

std::shared_ptr<RefOp> MakePoolingRefOp(const Tokens& t,
                                        char mode,
                                        const std::vector<uint8_t>& weights,
                                        size_t* pos,
                                        const RefBlobLookup& blob,
                                        std::string* error) {
  const std::string keyword = Word(t, 0);
  if (keyword == "Pooling" || keyword == "PoolingDown") {
    // The op is built first because the checks use its parsed fields. It is returned even when
    // *error is set, so a non-null result alone does not mean success. These layers have no
    // arrays, and *pos is left alone.
    auto pool = std::make_shared<PoolOp>(t);
    if (!blob(pool->bottom()))
      *error = "unknown bottom " + pool->bottom();
    else if (pool->params().top_type != 4)
      *error = "an integer pooling top over a float bottom";
    return pool;
  }
  if (keyword == "UpSampling") {
    auto up = std::make_shared<UpSampleOp>(t);
    if (!blob(up->bottom()))
      *error = "unknown bottom " + up->bottom();
    return up;
  }
  return nullptr;
}

}  // namespace testkit
}  // namespace nexel
