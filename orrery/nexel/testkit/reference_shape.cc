/*
 * Rearranges stored values, with at most a change of fraction length, and moves the magnitudes
 * along with them. MakeShapeRefOp builds the op for a keyword and checks that its bottoms are
 * known; the constructors walk the tokens, several with variable-length lists. Run then computes
 * channel-last offsets from the bottoms in the shared map and stores new tensors under the top
 * names. Batch handling differs: MoveOp carries the whole batch, while the other ops read only its
 * first item.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "orrery/nexel/testkit/reference_ops.h"

namespace nexel {
namespace testkit {
namespace {

// Channel concatenation of the first batch item; a declared integer top type rescales
// every value to the top's fraction length, 2^p x (v + 2^(p+1)) when narrowing.
class ConcatOp : public RefOp {
 public:
  // Everything after the bottom list shifts with n. With n = 2 the bottoms are tokens 3 and 4, the
  // top is 5, its type 6 and its fraction length 7.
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
    // The first bottom sets height and width. The others are indexed by the same positions, so
    // they must match it in both.
    const RefTensor& first = tops->at(bottoms_[0]);
    int32_t c = 0;
    for (const std::string& b : bottoms_)
      c += tops->at(b).c;
    RefTensor out = Shaped(first.n, first.h, first.w, c, fl_, declared_);
    int32_t offset = 0;
    for (const std::string& name : bottoms_) {
      const RefTensor& in = tops->at(name);
      const int p = fl_ - in.fl;
      // Covers one item's positions; further batch items exist in the top but stay 0.
      for (size_t pos = 0; pos < static_cast<size_t>(first.h) * first.w; ++pos)
        for (int k = 0; k < in.c; ++k) {
          const double v = in.v[pos * in.c + k];
          const double m = in.mag[pos * in.c + k];
          // c is the top's channel total and offset the channels of earlier bottoms. Joining 2 and
          // 3 channels, the second bottom's channel 0 at position 1 lands at 1 x 5 + 2 = 7.
          const size_t at = pos * c + offset + k;
          // A float top takes the values unchanged, whatever the fraction lengths are.
          if (declared_ == 4) {
            out.v[at] = v;
            out.mag[at] = m;
          } else {
            // With p = -1 a stored 5 becomes (5 + 1) / 2 = 3. With p = 2 nothing is added and it
            // becomes 20. The result is not rounded to a whole number here.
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
    // The leading 0 makes points_ a list of start offsets, one longer than the points on the line.
    // A count of 0 leaves it empty, which means an even split.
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
      // An even split along channels gives all tops s / t channels and leaves out a remainder: 10
      // channels over 3 tops give 3, 3, 3, and channel 9 is not copied.
      if (points_.empty() && axis_ == 1) {
        starts[j] = j * (s / t);
        sizes[j] = s / t;
      } else {
        // On this path the last top runs to the end of the axis. Ten rows over 3 tops without
        // points give 3, 3, 4; starts 0 and 4 over 10 give 4 and 6. When points are given, there
        // must be a start for each top.
        starts[j] = points_.empty() ? j * (s / t) : points_[j];
        const int32_t end = j + 1 < t ? (points_.empty() ? (j + 1) * (s / t) : points_[j + 1]) : s;
        sizes[j] = end - starts[j];
      }
    }
    for (int32_t j = 0; j < t; ++j) {
      const int32_t h = axis_ == 2 ? sizes[j] : in.h;
      const int32_t w = axis_ == 3 ? sizes[j] : in.w;
      const int32_t c = axis_ == 1 ? sizes[j] : in.c;
      // Tops hold one batch item and inherit the bottom's type. They are stored one by one while
      // in still refers to the bottom's map entry, so a top before the last must not reuse the
      // bottom's name.
      RefTensor out = Shaped(1, h, w, c, fls_[j], Inherited(in));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t k = 0; k < c; ++k) {
            const int32_t sy = y + (axis_ == 2 ? starts[j] : 0);
            const int32_t sx = x + (axis_ == 3 ? starts[j] : 0);
            const int32_t sk = k + (axis_ == 1 ? starts[j] : 0);
            const size_t from = (static_cast<size_t>(sy) * in.w + sx) * in.c + sk;
            const size_t to = (static_cast<size_t>(y) * w + x) * c + k;
            // Each top has its own fraction length: going from 3 to 5 multiplies value and
            // magnitude by 4, without rounding.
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
    // Both divisions truncate, so C should be a multiple of group_ x shuffle_; channels beyond the
    // last full block would stay 0. With C = 6, group 2 and shuffle 1, the top's channels are
    // source 0, 3, 1, 4, 2, 5.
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
    // The line holds counted lists: the bottoms, the block size, then name and fraction length
    // pairs for the tops. Run fills two tops, so the line has to name two.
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
    // A requested type of 0 is read as 4 by Inherited when a later layer takes its type from these
    // tops.
    RefTensor out[2] = {Shaped(1, a.h, a.w, a.c, fls_[0], 0), Shaped(1, b.h, b.w, b.c, fls_[1], 0)};
    // B is addressed with A's offsets, so both need the same shape. block_ must be positive and
    // divide m, or the last block would run past its half.
    for (size_t pos = 0; pos < static_cast<size_t>(a.h) * a.w; ++pos)
      for (int32_t p = 0; p < m; p += block_)
        for (int32_t k = 0; k < block_; ++k)
          for (int half = 0; half < 2; ++half) {
            // With C = 4 and block 1, top 0 receives A0 B0 A1 B1 and top 1 receives A2 B2 A3 B3. A
            // and B are rescaled separately, since their fraction lengths may differ.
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
  // The number of parameters before the bottom depends on the keyword: none for Flatten, six for
  // Crop, four for Reshape. This puts the bottom at token 2, 8 or 6, and the factory's bottom_at
  // must agree.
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
      // crop_ holds the row, column and channel offsets, then the height, width and channel count
      // of the window. The offsets are not checked against the bottom, so the window must lie
      // inside it.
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
      // This is Flatten's shape, all of an item's values in the channel dimension; Reshape
      // overwrites it below.
      int32_t s[4] = {in.n, 1, 1, in.h * in.w * in.c};
      if (keyword_ == "Reshape") {
        const int32_t b[4] = {in.n, in.h, in.w, in.c};
        const int64_t count = int64_t{in.n} * in.h * in.w * in.c;
        int inferred = -1;
        for (int i = 0; i < 4; ++i) {
          // A target of 0 keeps the bottom's size at that index and a negative one is to be
          // inferred. If several are negative, only the last is inferred.
          s[i] = target_[i] == 0 ? b[i] : target_[i];
          if (target_[i] < 0)
            inferred = i;
        }
        // known multiplies the first three sizes except the inferred one, and s[3] joins in only
        // when it is not itself inferred. For a 1 x 4 x 6 x 8 bottom, target (0, -1, 8, 8) gives
        // 192 / (8 x 8) = 3, and (0, 2, 2, -1) gives 192 / 4 = 48.
        int64_t known = 1;
        for (int i = 0; i < 3; ++i)
          known *= i == inferred ? 1 : s[i];
        if (inferred == 3)
          s[3] = static_cast<int32_t>(count / known);
        else if (inferred >= 0)
          s[inferred] = static_cast<int32_t>(count / (known * s[3]));
      }
      out = Shaped(s[0], s[1], s[2], s[3], in.fl, Inherited(in));
      // The flat order does not change, so the arrays are copied whole over the zeros. The new
      // shape must have as many elements as the bottom.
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

}  // namespace

std::shared_ptr<RefOp> MakeShapeRefOp(const Tokens& t,
                                      char mode,
                                      const std::vector<uint8_t>& weights,
                                      size_t* pos,
                                      const RefBlobLookup& blob,
                                      std::string* error) {
  const std::string keyword = Word(t, 0);
  if (keyword == "Concat") {
    auto concat = std::make_shared<ConcatOp>(t);
    // All bottoms are checked because Run reads every one; if several are unknown, *error names
    // the last.
    for (const std::string& b : concat->bottoms()) {
      if (!blob(b))
        *error = "unknown bottom " + b;
    }
    return concat;
  }
  if (keyword == "ShuffleNet") {
    auto net = std::make_shared<ShuffleNetOp>(t);
    // The size test comes first so that the two lookups index an existing list.
    if (net->bottoms().size() != 2 || !blob(net->bottoms()[0]) || !blob(net->bottoms()[1]))
      *error = "ShuffleNet needs two known bottoms";
    return net;
  }
  if (keyword == "Slice") {
    // An unknown bottom sets *error but the op is still returned, here and for the other keywords,
    // so callers have to look at *error as well as the pointer.
    if (!blob(Word(t, 2)))
      *error = "unknown bottom " + Word(t, 2);
    return std::make_shared<SliceOp>(t);
  }
  if (keyword == "Shuffle" || keyword == "Flatten" || keyword == "Crop" || keyword == "Reshape") {
    const size_t bottom_at = keyword == "Shuffle"   ? 4
                             : keyword == "Flatten" ? 2
                             : keyword == "Crop"    ? 8
                                                    : 6;
    if (!blob(Word(t, bottom_at)))
      *error = "unknown bottom " + Word(t, bottom_at);
    if (keyword == "Shuffle")
      return std::make_shared<ShuffleOp>(t);
    return std::make_shared<MoveOp>(t);
  }
  // Null with *error untouched means the keyword belongs to another family.
  return nullptr;
}

}  // namespace testkit
}  // namespace nexel
