/*
 * Computes networks in double precision from the same description and weight stream the engine
 * reads, as the values its results are compared with. Load parses the lines into steps_ and
 * decodes their arrays, tracking each blob's shape to size them; Run then fills tops_ with the
 * inputs and carries out the steps in order. Each tensor holds, beside its values, the magnitudes
 * of the terms behind them, from which CountMismatches derives a tolerance per element. Load
 * itself runs steps on zero inputs through BlobSoFar when an op needs its bottoms or its tops'
 * shapes. Steps may change their bottoms in place, so their order matters.
 */
#include "orrery/nexel/testkit/reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "orrery/nexel/testkit/reference_layers.h"

namespace nexel {
namespace testkit {
namespace {

// Runs of separators give no empty tokens, and a carriage return or a trailing backslash is
// dropped like a space, so it can't stick to the last name on a line.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : line) {
    if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\\' || ch == '\t') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty())
    out.push_back(cur);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// Only a missing token gives the fallback; a token that is not a number makes std::stol throw.
int32_t Int(const std::vector<std::string>& t, size_t i, int32_t fallback) {
  return i < t.size() ? static_cast<int32_t>(std::stol(t[i])) : fallback;
}

// A bounded reader over the weight stream.
struct Stream {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
  bool Need(size_t n) const { return pos + n <= bytes->size(); }
  // Reads at an absolute offset without a bounds check and without moving pos; Raw does both for
  // its callers. Bytes are little-endian and sign-extended: FE FF with size 2 is -2.
  int32_t Signed(int32_t size, size_t at) const {
    const uint8_t* p = bytes->data() + at;
    if (size == 1)
      return static_cast<int8_t>(p[0]);
    if (size == 2)
      return static_cast<int16_t>(p[0] | (p[1] << 8));
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
  }
  double Float(size_t at) const {
    float f;
    std::memcpy(&f, bytes->data() + at, 4);
    return f;
  }
  // Raw values of the given size: integers, or floats for size 4 when as_float.
  bool Raw(int64_t count, int32_t size, bool as_float, std::vector<double>* out) {
    // Tested for the whole array first, so on failure neither pos nor out has changed.
    if (!Need(static_cast<size_t>(count * size)))
      return false;
    for (int64_t i = 0; i < count; ++i)
      out->push_back(as_float && size == 4 ? Float(pos + i * 4) : Signed(size, pos + i * size));
    pos += static_cast<size_t>(count * size);
    return true;
  }
};

// One array through the stream's encoding; *is_float tells whether the values are reals.
bool DecodeArray(Stream* s,
                 char mode,
                 int32_t elem,
                 int64_t count,
                 std::vector<double>* out,
                 bool* is_float) {
  if (mode == 'A') {
    if (!s->Need(4))
      return false;
    const int32_t type = (*s->bytes)[s->pos];
    // The fraction length is a signed byte: FD means -3, which scales the stored integers up by 8.
    const int32_t fl = static_cast<int8_t>((*s->bytes)[s->pos + 1]);
    s->pos += 4;
    *is_float = true;
    if (type == 4)
      return s->Raw(count, 4, true, out);
    std::vector<double> q;
    if ((type != 1 && type != 2) || !s->Raw(count, type, false, &q))
      return false;
    // Stored integers become reals here, for instance 96 with fraction length 6 gives 1.5. That is
    // why *is_float is true in this mode even for 1- and 2-byte storage, and why Load then accepts
    // only layers that declare float weights.
    const float scale = static_cast<float>(std::pow(2.0, -fl));
    for (double v : q)
      out->push_back(static_cast<float>(v) * scale);
    return true;
  }
  if (mode == 'B' && elem == 2) {
    *is_float = false;
    // Three values take 3 x 3 / 2 = 4 bytes: a full group of three and the high byte of the last
    // value.
    const size_t bytes = static_cast<size_t>(count * 3 / 2);
    if (!s->Need(bytes))
      return false;
    const uint8_t* p = s->bytes->data() + s->pos;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t group = i / 2;
      const uint32_t b0 = p[group * 3];
      // Bytes past the end of the array count as 0, so an odd last value is read with its low four
      // bits clear and nothing of the next array is touched.
      const uint32_t b1 = static_cast<size_t>(group * 3 + 1) < bytes ? p[group * 3 + 1] : 0;
      const uint32_t b2 = static_cast<size_t>(group * 3 + 2) < bytes ? p[group * 3 + 2] : 0;
      const uint32_t v = i % 2 == 0 ? (b0 << 4) | (b1 >> 4) : ((b1 & 15) << 8) | b2;
      out->push_back(static_cast<double>(v) - 2047.0);
    }
    s->pos += bytes;
    return true;
  }
  *is_float = elem == 4;
  return s->Raw(count, elem, true, out);
}

// The magnitude element i of a tensor carries into the terms that read it: the magnitudes
// of the terms it was made of (propagated from the network's inputs), so that a product's
// tolerance covers the error its inputs were allowed, and at least the value itself.
double Magnitude(const RefTensor& t, size_t i) {
  // The fallback to the value covers a tensor whose mag is shorter than v or holds something
  // smaller.
  const double value = std::fabs(t.v[i]);
  return i < t.mag.size() && t.mag[i] > value ? t.mag[i] : value;
}

}  // namespace

// Computes each output element directly from its definition: one kernel, one window, zero padding.
// Sizes round down, and an empty bias means none. Integer layers get their unscaled sums from
// here, which RunSteps rescales afterwards.
RefTensor RefConvolution(const RefTensor& in, const RefConvParams& p) {
  RefTensor out;
  out.n = in.n;
  out.h = (in.h + p.pt + p.pb - p.kh) / p.sh + 1;
  out.w = (in.w + p.pl + p.pr - p.kw) / p.sw + 1;
  out.c = p.m;
  out.v.assign(static_cast<size_t>(out.n) * out.h * out.w * out.c, 0.0);
  out.mag.assign(out.v.size(), 0.0);
  for (int n = 0; n < out.n; ++n)
    for (int oy = 0; oy < out.h; ++oy)
      for (int ox = 0; ox < out.w; ++ox)
        for (int m = 0; m < p.m; ++m) {
          double sum = p.bias.empty() ? 0.0 : p.bias[m];
          double mag = std::fabs(sum);
          for (int r = 0; r < p.kh; ++r)
            for (int q = 0; q < p.kw; ++q) {
              const int y = oy * p.sh - p.pt + r;
              const int x = ox * p.sw - p.pl + q;
              // A tap outside the image would multiply a zero, so it is skipped and adds nothing
              // to the magnitude either.
              if (y < 0 || y >= in.h || x < 0 || x >= in.w)
                continue;
              for (int c = 0; c < in.c; ++c) {
                const size_t from = ((static_cast<size_t>(n) * in.h + y) * in.w + x) * in.c + c;
                const double a = in.v[from];
                const double w =
                    p.weights[((static_cast<size_t>(m) * p.kh + r) * p.kw + q) * in.c + c];
                sum += a * w;
                // Absolute terms are summed so that cancellation shows: 1000 - 999.5 gives the
                // value 0.5 but the magnitude 1999.5, which reflects the rounding error a float
                // sum may carry.
                mag += Magnitude(in, from) * std::fabs(w);
              }
            }
          // mag keeps its size when the sum is clamped, because a sum just below 0 here may come
          // out just above 0 in float.
          if (p.relu && sum < 0)
            sum = 0;
          const size_t at = ((static_cast<size_t>(n) * out.h + oy) * out.w + ox) * out.c + m;
          out.v[at] = sum;
          out.mag[at] = mag;
        }
  return out;
}

// One kernel per channel, weights tap-major. Unlike RefConvolution it reads p.bias for each
// channel without testing for an empty vector, so callers must supply in.c entries, zeros if there
// is no bias; RunSteps does this for its own calls.
RefTensor RefDepthwise(const RefTensor& in, const RefConvParams& p, bool rescale, int shift) {
  // Rows the spread kernel covers: kh = 3 and dh = 2 give 3 + 4 - 2 = 5, the taps lying on rows 0,
  // 2 and 4.
  const int ext_h = p.dh > 1 ? p.kh + 2 * p.dh - 2 : p.kh;
  const int ext_w = p.dw > 1 ? p.kw + 2 * p.dw - 2 : p.kw;
  RefTensor out;
  out.n = in.n;
  out.h = (in.h + p.pt + p.pb - ext_h) / p.sh + 1;
  out.w = (in.w + p.pl + p.pr - ext_w) / p.sw + 1;
  out.c = in.c;
  out.v.assign(static_cast<size_t>(out.n) * out.h * out.w * out.c, 0.0);
  out.mag.assign(out.v.size(), 0.0);
  const double add = std::ldexp(1.0, shift + 1);
  const double scale = std::ldexp(1.0, shift);
  for (int n = 0; n < out.n; ++n)
    for (int oy = 0; oy < out.h; ++oy)
      for (int ox = 0; ox < out.w; ++ox)
        for (int c = 0; c < in.c; ++c) {
          double sum = 0, mag = 0;
          for (int r = 0; r < p.kh; ++r)
            for (int q = 0; q < p.kw; ++q) {
              const int y = oy * p.sh - p.pt + r * p.dh;
              const int x = ox * p.sw - p.pl + q * p.dw;
              if (y < 0 || y >= in.h || x < 0 || x >= in.w)
                continue;
              const size_t from = ((static_cast<size_t>(n) * in.h + y) * in.w + x) * in.c + c;
              const double a = in.v[from];
              const double w = p.weights[static_cast<size_t>(r * p.kw + q) * in.c + c];
              sum += a * w;
              mag += Magnitude(in, from) * std::fabs(w);
            }
          sum += p.bias[c];
          mag += std::fabs(p.bias[c]);
          // The rescale comes before the ReLU here, whereas a full integer convolution is clamped
          // in RefConvolution and rescaled later in RunSteps. The magnitude goes through the same
          // steps to stay in the units of the result.
          if (rescale) {
            sum = (sum + add) * scale;
            mag = (mag + add) * scale;
          }
          if (p.relu && sum < 0)
            sum = 0;
          const size_t at = ((static_cast<size_t>(n) * out.h + oy) * out.w + ox) * out.c + c;
          out.v[at] = sum;
          out.mag[at] = mag;
        }
  return out;
}

bool ReferenceNet::Load(const std::string& description,
                        const std::vector<uint8_t>& weights,
                        std::string* error) {
  std::vector<std::string> lines = Lines(description);
  size_t at = 0;
  char mode = 0;
  if (!lines.empty() && !lines[0].empty() &&
      (lines[0][0] == 'A' || lines[0][0] == 'B' || lines[0][0] == 'C')) {
    // An explicit 'C' line means raw arrays, the same as no mode line, so both are held as 0.
    mode = lines[0][0] == 'C' ? 0 : lines[0][0];
    ++at;
  }
  if (at >= lines.size()) {
    *error = "no header";
    return false;
  }
  std::vector<std::string> header = Tokens(lines[at++]);
  const int32_t input_count = Int(header, 0, 0);
  const int32_t layer_count = Int(header, 1, 0);
  // Also makes sure that all declared lines exist, so the loops below can index lines without
  // further checks.
  if (input_count < 1 || layer_count < 1 || at + input_count + layer_count > lines.size()) {
    *error = "bad header";
    return false;
  }
  // Per blob: channels, fraction length and requested type, to size the arrays.
  struct Shape {
    int32_t c, fl, requested;
    int32_t h = 0, w = 0;
  };
  std::map<std::string, Shape> shapes;
  for (int32_t i = 0; i < input_count; ++i) {
    std::vector<std::string> t = Tokens(lines[at++]);
    RefInput in;
    size_t f = 1;
    if (!t.empty() && t[0] == "DataV2") {
      in.name = t.size() > 1 ? t[1] : "";
      f = 2;
    } else {
      // A single input in the plain form is always called "data", whatever its line says; the
      // written name counts only when there are several inputs.
      in.name = input_count > 1 ? t[0] : "data";
    }
    in.n = Int(t, f, 0);
    in.h = Int(t, f + 1, 0);
    in.w = Int(t, f + 2, 0);
    in.c = Int(t, f + 3, 0);
    in.type = Int(t, f + 4, 0);
    in.fl = Int(t, f + 5, 0);
    in.ref_fl = Int(t, f + 6, 0);
    // Making the two fraction lengths equal also makes the shift in SetInputs 0 for such an input.
    if (f == 2 && in.type == 1)
      in.fl = in.ref_fl;
    inputs_.push_back(in);
    // The requested type 0 marks a blob without a declared type; RunSteps and RunOther then take
    // its values as they are or treat it as float.
    shapes[in.name] = {in.c, in.fl, 0, in.h, in.w};
  }
  Stream s{&weights};
  for (int32_t i = 0; i < layer_count; ++i) {
    std::vector<std::string> t = Tokens(lines[at++]);
    if (!t.empty() && IsRefOpKeyword(t[0])) {
      Step st;
      st.keyword = t[0];
      // The op receives the stream position itself, so that the arrays it reads and those of the
      // following layers stay in sequence. The callback lets it look up bottoms already computed.
      st.op = MakeRefOp(
          t, mode, weights, &s.pos, [this](const std::string& n) { return BlobSoFar(n); }, error);
      if (!st.op)
        return false;
      // The step has to be in steps_ before BlobSoFar is called for its tops, since that call runs
      // it on zero inputs to learn their shapes.
      steps_.push_back(st);
      for (const std::string& top : st.op->top_names()) {
        const RefTensor* made = BlobSoFar(top);
        if (!made) {
          *error = "no top " + top;
          return false;
        }
        shapes[top] = {made->c, made->fl, made->requested_type, made->h, made->w};
        layer_names_.push_back(top);
      }
      continue;
    }
    Step st;
    st.keyword = t.empty() ? "" : t[0];
    if (st.keyword == "Softmax" || st.keyword == "Sigmoid" || st.keyword == "Tanh") {
      st.name = t.size() > 1 ? t[1] : "";
      st.bottom = t.size() > 2 ? t[2] : "";
      st.top = t.size() > 3 ? t[3] : "";
      if (st.keyword == "Sigmoid")
        st.top_fl = Int(t, 5, 0);
      else if (st.keyword == "Tanh")
        st.top_fl = Int(t, 4, 0);
      if (!shapes.count(st.bottom)) {
        *error = "unknown bottom " + st.bottom;
        return false;
      }
      // These layers keep the shape of their bottom and read nothing from the weight stream.
      Shape sh = shapes[st.bottom];
      shapes[st.top] = {sh.c, st.top_fl, 0, sh.h, sh.w};
      steps_.push_back(st);
      layer_names_.push_back(st.top);
      continue;
    }
    if (st.keyword == "InnerProduct") {
      st.name = t.size() > 1 ? t[1] : "";
      st.conv.m = Int(t, 2, 0);
      const bool bias = Int(t, 3, 0) != 0;
      st.conv.relu = Int(t, 4, 0) != 0;
      const int32_t weight_type = Int(t, 5, 0);
      st.weight_fl = Int(t, 6, 0);
      const int32_t bias_type = Int(t, 7, 0);
      st.bias_fl = Int(t, 8, 0);
      st.top_type = Int(t, 9, 0);
      st.top_fl = Int(t, 10, 0);
      st.bottom = t.size() > 11 ? t[11] : "";
      st.top = st.name;
      if (!shapes.count(st.bottom)) {
        *error = "unknown bottom " + st.bottom;
        return false;
      }
      const Shape sh = shapes[st.bottom];
      // Each row spans the whole bottom: 2 x 2 x 3 with m = 10 takes 120 weights. The product is
      // formed on 64 bits.
      const int64_t k = int64_t{sh.h} * sh.w * sh.c;
      st.conv.kh = st.conv.kw = 1;
      bool is_float = true;
      if (!DecodeArray(&s, mode, weight_type, st.conv.m * k, &st.conv.weights, &is_float) ||
          is_float != (weight_type == 4)) {
        *error = "bad inner product weights";
        return false;
      }
      // Set before the bias is read, because it decides whether a 4-byte bias holds floats or
      // int32 values.
      st.integer = weight_type != 4;
      if (bias && !s.Raw(st.conv.m, bias_type, !st.integer, &st.raw_bias)) {
        *error = "short bias";
        return false;
      }
      shapes[st.top] = {st.conv.m, st.top_fl, st.top_type, 1, 1};
      steps_.push_back(st);
      layer_names_.push_back(st.top);
      continue;
    }
    const bool v2 = st.keyword == "ConvolutionV2";
    const bool dilation = st.keyword == "DilationSeparableConvolution";
    st.depthwise = st.keyword == "DepthwiseSeparableConvolution" ||
                   st.keyword == "DepthwiseSeparableConvolutionV2" || dilation;
    const bool four_pads = v2 || st.keyword == "DepthwiseSeparableConvolutionV2";
    if (st.keyword != "Convolution" && st.keyword != "ConvolutionFloat" && !v2 && !st.depthwise) {
      *error = "layer the reference does not know: " + st.keyword;
      return false;
    }
    // f walks over the fields in the order of the line; ConvolutionV2 has one more word before the
    // name. The reads below must keep the order in which the fields are written, as each one
    // advances f.
    size_t f = v2 ? 2 : 1;
    st.name = t.size() > f ? t[f] : "";
    ++f;
    RefConvParams& p = st.conv;
    p.m = Int(t, f++, 0);
    p.kh = Int(t, f++, 0);
    p.kw = Int(t, f++, 0);
    if (dilation) {
      p.dh = Int(t, f++, 0);
      p.dw = Int(t, f++, 0);
    }
    // A missing stride falls back to 1, not 0, because the output size is divided by it.
    p.sh = Int(t, f++, 1);
    p.sw = Int(t, f++, 1);
    if (four_pads) {
      p.pt = Int(t, f++, 0);
      p.pb = Int(t, f++, 0);
      p.pl = Int(t, f++, 0);
      p.pr = Int(t, f++, 0);
    } else {
      p.pt = p.pb = Int(t, f++, 0);
      p.pl = p.pr = Int(t, f++, 0);
    }
    const bool bias = Int(t, f++, 0) != 0;
    p.relu = Int(t, f++, 0) != 0;
    int32_t weight_type = Int(t, f++, 0);
    st.weight_fl = Int(t, f++, 0);
    int32_t bias_type = Int(t, f++, 0);
    st.bias_fl = Int(t, f++, 0);
    st.top_type = Int(t, f++, 0);
    st.top_fl = Int(t, f++, 0);
    st.bottom = t.size() > f ? t[f] : "";
    // Only ConvolutionV2 takes its top from the line; the other convolutions name their top after
    // the layer.
    st.top = v2 && t.size() > f + 1 ? t[f + 1] : st.name;
    if (!shapes.count(st.bottom)) {
      *error = "unknown bottom " + st.bottom;
      return false;
    }
    const Shape bottom = shapes[st.bottom];
    // A per-channel kernel holds one value per tap: m = 8 with 3 x 3 taps takes 72 values, against
    // 288 for a full convolution over 4 channels.
    const int64_t count = int64_t{p.m} * p.kh * p.kw * (st.depthwise ? 1 : bottom.c);
    bool is_float = true;
    if (v2) {
      // Read as raw floats in any mode, so DecodeArray is not used for this keyword.
      if (!s.Raw(count, 4, true, &p.weights) || weight_type != 4) {
        *error = "bad V2 weights";
        return false;
      }
    } else {
      st.float_variant = st.keyword == "ConvolutionFloat";
      // The declared types are overridden, so this variant reads float arrays whatever its line
      // states.
      if (st.float_variant)
        weight_type = bias_type = 4;
      if (!DecodeArray(&s, mode, weight_type, count, &p.weights, &is_float)) {
        *error = "short weights";
        return false;
      }
      // In mode 'A' values are always decoded to reals, so an integer layer is refused there.
      if (is_float != (weight_type == 4)) {
        *error = "weight encoding and declared type differ";
        return false;
      }
      st.integer = weight_type != 4;
    }
    if (bias) {
      if (!s.Raw(p.m, bias_type, !st.integer, &st.raw_bias)) {
        *error = "short bias";
        return false;
      }
      st.bias_raw_type = bias_type;
    }
    if (st.float_variant)
      st.top_type = 4;
    const int ext_h = dilation ? p.kh + 2 * p.dh - 2 : p.kh;
    const int ext_w = dilation ? p.kw + 2 * p.dw - 2 : p.kw;
    // Later layers size their own weights from this entry, so it has to agree with the shape
    // RefConvolution or RefDepthwise produces at run time.
    shapes[st.top] = {p.m, st.top_fl, v2 ? 0 : st.top_type,
                      (bottom.h + p.pt + p.pb - ext_h) / p.sh + 1,
                      (bottom.w + p.pl + p.pr - ext_w) / p.sw + 1};
    steps_.push_back(st);
    layer_names_.push_back(st.top);
  }
  return true;
}

// SetInputs clears the earlier tops, so each call starts afresh, without the zero-input blobs Load
// may have left behind.
void ReferenceNet::Run(const std::map<std::string, std::vector<double>>& values) {
  SetInputs(values);
  RunSteps(0);
}

void ReferenceNet::SetInputs(const std::map<std::string, std::vector<double>>& values) {
  tops_.clear();
  for (const RefInput& in : inputs_) {
    RefTensor t;
    t.n = in.n;
    t.h = in.h;
    t.w = in.w;
    t.c = in.c;
    t.fl = in.fl;
    // Throws std::out_of_range when values has no entry under the input's name.
    const std::vector<double>& raw = values.at(in.name);
    // Aligns an integer input from ref_fl to fl: with fl = 6 and ref_fl = 4 the value 5 becomes
    // 20. A ref_fl of 0 means no shift. The shift must lie from 0 to 31 to be defined.
    const int shift = in.type != 4 && in.ref_fl != 0 ? in.fl - in.ref_fl : 0;
    for (double v : raw) {
      // Integer inputs are shifted on 32 bits.
      double x = in.type == 4 ? static_cast<float>(v)
                              : static_cast<double>(static_cast<int32_t>(
                                    static_cast<uint32_t>(static_cast<int32_t>(v)) << shift));
      t.v.push_back(x);
      t.mag.push_back(std::fabs(x));
    }
    tops_[in.name] = t;
  }
}

void ReferenceNet::RunSteps(size_t first) {
  for (size_t i = first; i < steps_.size(); ++i) {
    const Step& st = steps_[i];
    if (st.op) {
      st.op->Run(&tops_);
      continue;
    }
    if (RunOther(st))
      continue;
    // A copy, so that the scaling below stays within this step and other readers of the same blob
    // still see the original values.
    RefTensor in = tops_.at(st.bottom);
    RefConvParams p = st.conv;
    // A float convolution over a top declared as integer needs real values: with fraction length
    // 4, 24 becomes 1.5. Network inputs have the requested type 0 and are left alone.
    if (st.float_variant && in.requested_type != 0 && in.requested_type != 4) {
      const double scale = std::ldexp(1.0, -in.fl);
      for (size_t i = 0; i < in.v.size(); ++i) {
        in.v[i] *= scale;
        in.mag[i] *= scale;
      }
    }
    // Filled with zeros first, so a layer without bias still has one entry per kernel, which
    // RefDepthwise relies on.
    p.bias.assign(p.m, 0.0);
    for (size_t m = 0; m < st.raw_bias.size(); ++m) {
      if (!st.integer) {
        p.bias[m] = st.raw_bias[m];
        continue;
      }
      // The bias aligned to fraction length weight fl + bottom fl on 32 bits: a left shift,
      // or a right shift after adding 2^(-s-1) (0 for s = 0).
      const int s = st.weight_fl - st.bias_fl + in.fl;
      const int64_t b = static_cast<int64_t>(st.raw_bias[m]);
      int64_t aligned;
      if (s > 0) {
        aligned = static_cast<int32_t>(static_cast<uint32_t>(b) << s);
      } else {
        const int64_t round = s == 0 ? 0 : (int64_t{1} << (-s - 1));
        aligned = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(
            std::floor(static_cast<double>(b + round) / std::ldexp(1.0, -s)))));
      }
      p.bias[m] = static_cast<double>(aligned);
    }
    // Products carry weight fl + bottom fl fraction bits: 7 + 4 = 11 going to a top with 5 gives a
    // shift of -6, a factor of 1/64.
    const int shift = st.top_fl - st.weight_fl - in.fl;
    RefTensor out = st.depthwise ? RefDepthwise(in, p, st.integer, shift) : RefConvolution(in, p);
    out.fl = st.top_fl;
    out.requested_type = st.keyword == "ConvolutionV2" ? 0 : st.top_type;
    // Depthwise sums were already rescaled inside RefDepthwise; doing it again here would apply
    // the factor twice.
    if (st.integer && !st.depthwise) {
      // Rescale to the top's fraction length: (x + 2^(s+1)) x 2^s.
      const int s = st.top_fl - st.weight_fl - in.fl;
      const double add = std::ldexp(1.0, s + 1);
      const double scale = std::ldexp(1.0, s);
      for (size_t i = 0; i < out.v.size(); ++i) {
        out.v[i] = (out.v[i] + add) * scale;
        out.mag[i] = (out.mag[i] + add) * scale;
      }
    }
    tops_[st.top] = out;
  }
}

const RefTensor* ReferenceNet::BlobSoFar(const std::string& name) {
  // Steps are only appended while loading: the first call sets zero inputs, later calls
  // run just the steps added since.
  if (steps_run_ > steps_.size()) {
    std::map<std::string, std::vector<double>> zeros;
    for (const RefInput& in : inputs_)
      zeros[in.name].assign(static_cast<size_t>(in.n) * in.h * in.w * in.c, 0.0);
    SetInputs(zeros);
    // Reset together with the inputs, since SetInputs has just cleared the tops of any earlier
    // steps.
    steps_run_ = 0;
  }
  RunSteps(steps_run_);
  // Steps already run must not run again on the same blobs: some scale their bottom in place and
  // would scale it twice. The returned pointer refers into tops_ and is void once SetInputs clears
  // the map.
  steps_run_ = steps_.size();
  auto it = tops_.find(name);
  return it == tops_.end() ? nullptr : &it->second;
}

// Handles the inner product and the activation layers and returns false for any other keyword,
// which tells RunSteps to treat the step as a convolution.
bool ReferenceNet::RunOther(const Step& st) {
  const bool ip = st.keyword == "InnerProduct";
  if (!ip && st.keyword != "Softmax" && st.keyword != "Sigmoid" && st.keyword != "Tanh")
    return false;
  // A reference, unlike the copy RunSteps makes for convolutions: what scale_in_place does here is
  // seen by each later step that reads this blob.
  RefTensor& in = tops_.at(st.bottom);
  const int declared = in.requested_type != 0 ? in.requested_type : 4;
  auto scale_in_place = [&in] {
    const double scale = std::ldexp(1.0, -in.fl);
    for (size_t i = 0; i < in.v.size(); ++i) {
      // Rounded to float, so later readers start from single-precision values.
      in.v[i] = static_cast<float>(in.v[i] * scale);
      in.mag[i] *= scale;
    }
  };
  RefTensor out;
  out.n = in.n;
  out.h = in.h;
  out.w = in.w;
  out.c = in.c;
  out.fl = st.top_fl;
  if (ip) {
    // A float bottom with a fraction length is scaled in place; the bias is aligned to
    // bottom fl + weight fl; no rescale follows.
    if (in.fl != 0)
      scale_in_place();
    const int m = st.conv.m;
    // The values of one image, which must match the row length Load used to size the weights; in.n
    // must not be 0.
    const size_t k = in.v.size() / in.n;
    out.h = out.w = 1;
    out.c = m;
    out.requested_type = st.top_type;
    out.v.assign(static_cast<size_t>(in.n) * m, 0.0);
    out.mag.assign(out.v.size(), 0.0);
    for (int n = 0; n < in.n; ++n)
      for (int j = 0; j < m; ++j) {
        double b = 0;
        if (!st.raw_bias.empty()) {
          b = st.raw_bias[j];
          if (st.integer) {
            // The same alignment as for convolutions: s = 3 turns 5 into 40, s = -2 turns 10 into
            // 3. The left shift wraps on 32 bits.
            const int s = in.fl + st.weight_fl - st.bias_fl;
            const int64_t q = static_cast<int64_t>(b);
            b = s > 0
                    ? static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(q) << s))
                    : std::floor(static_cast<double>(q + (s == 0 ? 0 : (int64_t{1} << (-s - 1)))) /
                                 std::ldexp(1.0, -s));
          }
        }
        double sum = b, mag = std::fabs(b);
        for (size_t i = 0; i < k; ++i) {
          const double w = st.conv.weights[j * k + i];
          sum += in.v[n * k + i] * w;
          mag += Magnitude(in, n * k + i) * std::fabs(w);
        }
        out.v[n * m + j] = st.conv.relu && sum < 0 ? 0 : sum;
        out.mag[n * m + j] = mag;
      }
    tops_[st.top] = out;
    return true;
  }
  out.v.assign(in.v.size(), 0.0);
  out.mag.assign(in.v.size(), 0.0);
  if (st.keyword == "Softmax") {
    out.fl = 0;
    if (in.c == 2) {
      // Two channels use the closed form on their difference and leave the bottom unscaled. Values
      // 1 and 3 with fraction length 1 give d = 1, so the outputs are about 0.269 and 0.731.
      const double scale = std::ldexp(1.0, -in.fl);
      for (size_t p = 0; p < static_cast<size_t>(in.h) * in.w; ++p) {
        const double d = (in.v[2 * p + 1] - in.v[2 * p]) * scale;
        out.v[2 * p] = 1.0 / (std::exp(d) + 1.0);
        // Taken as the complement, so the pair sums to 1.
        out.v[2 * p + 1] = 1.0 - out.v[2 * p];
        out.mag[2 * p] = out.mag[2 * p + 1] = (in.mag[2 * p] + in.mag[2 * p + 1]) * scale + 1;
      }
    } else {
      if (declared != 4)
        scale_in_place();
      for (size_t p = 0; p < in.v.size() / in.c; ++p) {
        // The maximum is subtracted before exp, so no exponent is above 0 and nothing overflows,
        // and sum is at least 1. Values 1, 2, 3 give about 0.090, 0.245 and 0.665.
        double m = in.v[p * in.c], sum = 0, mag = 1;
        for (int k = 0; k < in.c; ++k) {
          m = std::max(m, in.v[p * in.c + k]);
          mag += 2 * in.mag[p * in.c + k];
        }
        for (int k = 0; k < in.c; ++k)
          sum += std::exp(in.v[p * in.c + k] - m);
        for (int k = 0; k < in.c; ++k) {
          out.v[p * in.c + k] = std::exp(in.v[p * in.c + k] - m) / sum;
          out.mag[p * in.c + k] = mag;
        }
      }
    }
  } else {
    if (declared != 4)
      scale_in_place();
    const bool sigmoid = st.keyword == "Sigmoid";
    for (size_t i = 0; i < in.v.size(); ++i) {
      const double x = in.v[i];
      out.v[i] = sigmoid ? 1.0 / (std::exp(-x) + 1.0) : std::tanh(x);
      // Neither function has a slope above 1, so an error in the input doesn't grow, and the added
      // 1 covers outputs, which don't exceed 1 in size.
      out.mag[i] = in.mag[i] + 1;
    }
  }
  tops_[st.top] = out;
  return true;
}

// The same seed gives the same values with one standard library; the distributions are not
// specified to match between libraries.
std::vector<double> SeededInput(const RefInput& input, uint32_t seed) {
  std::mt19937 gen(seed);
  const size_t count = static_cast<size_t>(input.n) * input.h * input.w * input.c;
  std::vector<double> out(count);
  if (input.type == 1) {
    std::uniform_int_distribution<int> d(-128, 127);
    for (double& v : out)
      v = d(gen);
  } else if (input.type == 2) {
    // Narrower than int16: two-byte inputs stay within 2047 on either side of 0.
    std::uniform_int_distribution<int> d(-2047, 2047);
    for (double& v : out)
      v = d(gen);
  } else {
    // Drawn as float, so each double converts back to float without rounding and both sides start
    // from the same numbers.
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (double& v : out)
      v = d(gen);
  }
  return out;
}

// got must hold want.size() floats in the same NHWC order. first may be null; otherwise it is
// written for the first mismatch only and left untouched when there is none.
size_t CountMismatches(const float* got, const RefTensor& want, std::string* first) {
  size_t bad = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const double diff = std::fabs(static_cast<double>(got[i]) - want.v[i]);
    // A magnitude of 100 allows 0.001 + 0.000001, and the constant part keeps elements with
    // magnitude 0 comparable. The negated form also counts a NaN as a mismatch, as each comparison
    // with it is false.
    if (!(diff <= 1e-5 * want.mag[i] + 1e-6)) {
      if (bad == 0 && first) {
        std::ostringstream msg;
        msg << "element " << i << ": got " << got[i] << ", want " << want.v[i];
        *first = msg.str();
      }
      ++bad;
    }
  }
  return bad;
}

}  // namespace testkit
}  // namespace nexel
