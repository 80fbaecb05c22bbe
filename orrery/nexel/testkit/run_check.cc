/*
 * Checks the engine against a reference implementation and generates the networks to check.
 * CheckNetwork gives both sides the same description, weights and seeded input, runs them and
 * counts differing values top by top; MismatchWithReference condenses that count into a string
 * that is empty on agreement. The suite and classifier builders assemble NetBuilder objects from
 * layer specs and raw description lines. They create one generator from their seed and draw from
 * it in program order, either a sub-seed for FillConv or integers through Ints, so adding or
 * moving a draw changes the arrays of the layers after it. LayersSuite also appends the cases of
 * ElementwiseSuite and PoolingSuite.
 */
#include "orrery/nexel/testkit/run_check.h"

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "orrery/nexel/mem_store.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/reference.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace testkit {

// The reference loads first because it supplies the layer names and the input shapes that the
// engine setup below needs. A failure before Forward returns early with loaded false and the
// reason in report; once Forward has run, differences are only counted, so one bad top does not
// hide the others.
CheckResult CheckNetwork(const std::string& description,
                         const std::vector<uint8_t>& weights,
                         uint32_t seed) {
  CheckResult result;
  std::ostringstream report;
  ReferenceNet ref;
  std::string error;
  if (!ref.Load(description, weights, &error)) {
    result.report = "reference: " + error;
    return result;
  }
  // Inputs are requested as outputs too, because the loop below fetches their blobs through
  // GetOutput to write the seeded values into them.
  std::vector<std::string> outputs = ref.layer_names();
  for (const RefInput& in : ref.inputs())
    outputs.push_back(in.name);
  Thrustor net;
  // data() of an empty vector may be null, so a network without weights passes the address of a
  // real byte together with size 0.
  static const uint8_t kEmpty = 0;
  if (net.Init(description, weights.empty() ? &kEmpty : weights.data(), weights.size(), outputs) !=
      0) {
    result.report = "engine rejected the network";
    return result;
  }
  result.loaded = true;
  std::map<std::string, std::vector<double>> values;
  for (size_t i = 0; i < ref.inputs().size(); ++i) {
    const RefInput& in = ref.inputs()[i];
    // Adding the index gives two inputs of the same shape different values, while the run stays
    // repeatable for a given seed.
    std::vector<double> v = SeededInput(in, seed + static_cast<uint32_t>(i));
    BlobView view = net.GetOutput(in.name);
    if (!view.data) {
      result.report = "no input blob " + in.name;
      // loaded was already set when Init succeeded, so it is taken back here; otherwise
      // MismatchWithReference would go on to judge a run that never happened.
      result.loaded = false;
      return result;
    }
    // The element width follows the declared input type: 1 is int8, 2 is int16, anything else is
    // float. The reference receives the same numbers as doubles, so the values in v must be
    // representable in the narrower type for both sides to start equal.
    for (size_t k = 0; k < v.size(); ++k) {
      if (in.type == 1)
        static_cast<int8_t*>(view.data)[k] = static_cast<int8_t>(v[k]);
      else if (in.type == 2)
        static_cast<int16_t*>(view.data)[k] = static_cast<int16_t>(v[k]);
      else
        static_cast<float*>(view.data)[k] = static_cast<float>(v[k]);
    }
    values[in.name] = v;
  }
  net.Forward();
  ref.Run(values);
  for (const std::string& name : ref.layer_names()) {
    // The two sides use different keys: the reference stores a top under the layer name, the
    // engine's store under that name with "_output" appended.
    const RefTensor& want = ref.tops().at(name);
    Blob* blob = net.impl()->store_->FindBlob(name + "_output");
    ++result.tops_checked;
    // The null test must come first, as the other conditions dereference blob. A shape difference
    // counts as one mismatch and skips the value comparison, which receives only a bare pointer
    // for the engine side and takes its extent from want.
    if (!blob || blob->Count() != static_cast<int32_t>(want.size()) || blob->Height() != want.h ||
        blob->Width() != want.w || blob->Channel() != want.c) {
      report << name << ": shape differs\n";
      ++result.mismatches;
      continue;
    }
    std::string first;
    size_t bad = CountMismatches(blob->FloatData(), want, &first);
    report << name << ": " << want.n << "x" << want.h << "x" << want.w << "x" << want.c << ", "
           << (bad ? std::to_string(bad) + " mismatches, " + first : std::string("ok")) << "\n";
    result.mismatches += bad;
  }
  result.report = report.str();
  return result;
}

// The kernel size and num_kernel must be final before this call, since they set the array sizes:
// 16 kernels of 3x3 over 3 channels give 27 * 16 = 432 weights and 16 biases. Depthwise callers
// pass 1 for channels, because a kernel there sees a single channel; inner-product callers pass
// the flattened length of the bottom.
void FillConv(ConvSpec* spec, int32_t channels, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  const size_t k = static_cast<size_t>(spec->kernel_h) * spec->kernel_w * channels;
  spec->weights.resize(k * spec->num_kernel);
  for (double& w : spec->weights)
    w = d(gen);
  // Biases continue the generator that produced the weights, and they are drawn whether or not the
  // spec has its bias flag set.
  spec->bias_values.resize(spec->num_kernel);
  for (double& b : spec->bias_values)
    b = d(gen);
}

// Kernel, stride and pads stay at the ConvSpec defaults; FillConv then sizes the weights from
// those defaults and channels.
ConvSpec FilledPointwiseConv(const std::string& name,
                             const std::string& bottom,
                             int32_t num_kernel,
                             int32_t channels,
                             int32_t top_fl,
                             uint32_t seed) {
  ConvSpec s;
  s.name = name;
  s.bottom = bottom;
  s.num_kernel = num_kernel;
  s.top_fl = top_fl;
  FillConv(&s, channels, seed);
  return s;
}

namespace {

// Random integers in [low, high].
std::vector<double> Ints(size_t n, int low, int high, std::mt19937* gen) {
  std::uniform_int_distribution<int> d(low, high);
  std::vector<double> out(n);
  for (double& v : out)
    v = d(*gen);
  return out;
}

// Builds a square geometry and leaves the arrays empty. A caller that wants an unequal kernel,
// stride or pad overrides the fields afterwards, and must do so before FillConv or Ints sizes the
// weights.
ConvSpec Conv(const std::string& name,
              const std::string& bottom,
              int m,
              int k,
              int stride,
              int pad) {
  ConvSpec s;
  s.name = name;
  s.bottom = bottom;
  s.num_kernel = m;
  s.kernel_h = s.kernel_w = k;
  s.stride_h = s.stride_w = stride;
  s.pad_h = s.pad_w = pad;
  return s;
}

}  // namespace

std::string MismatchWithReference(const NetBuilder& net, uint32_t seed) {
  const CheckResult r = CheckNetwork(net.Description(), net.Weights(), seed);
  if (!r.loaded)
    return "not loaded\n" + r.report;
  // Zero mismatches mean nothing if no top was compared, so a network without layers is reported
  // as a failure instead of a match.
  if (r.tops_checked == 0)
    return "no top checked\n" + r.report;
  if (r.mismatches != 0)
    return std::to_string(r.mismatches) + " mismatches\n" + r.report;
  return "";
}

std::vector<SuiteCase> ConvSuite(uint32_t seed) {
  std::vector<SuiteCase> cases;
  std::mt19937 gen(seed);
  // The spec is taken by value and filled here, so overrides made before the call are included in
  // the array sizes. c serves both as the channel count of the input and as the depth of the
  // kernels, which keeps the two consistent.
  auto add_float = [&](const std::string& name, char mode, int h, int w, int c, ConvSpec s) {
    NetBuilder net(mode);
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    FillConv(&s, c, gen());
    net.AddConv(s);
    cases.push_back({name, net});
  };
  add_float("3x3 over 3 channels (K 27 padded to 32)", 0, 9, 11, 3,
            Conv("c1", "data", 16, 3, 1, 1));
  add_float("1x1 over 16 channels, no patches", 0, 6, 5, 16, Conv("c1", "data", 8, 1, 1, 0));
  add_float("1x1 over 12 channels, patches", 0, 6, 5, 12, Conv("c1", "data", 8, 1, 1, 0));
  // Height and width become (7 + 2 - 3) / 2 + 1 = 4; the last window starts at index 5 and its
  // final column and row fall in the padding.
  add_float("3x3 stride 2 pad 1 on 7x7", 0, 7, 7, 4, Conv("c1", "data", 4, 3, 2, 1));
  add_float("3x3 on 3x3 gives 1x1", 0, 3, 3, 4, Conv("c1", "data", 4, 3, 1, 0));
  add_float("3x3 over 32 channels, patches of two rows at a time, 7 rows", 0, 7, 10, 32,
            Conv("c1", "data", 20, 3, 1, 1));
  add_float("odd pixel count 5x5", 0, 5, 5, 8, Conv("c1", "data", 8, 1, 1, 0));
  add_float("6 kernels through the matrix product", 0, 8, 6, 5, Conv("c1", "data", 6, 3, 1, 1));
  {
    ConvSpec s = Conv("c1", "data", 8, 3, 1, 1);
    s.relu = true;
    s.bias = false;
    add_float("relu without bias", 0, 6, 7, 4, s);
  }
  {
    ConvSpec s = Conv("c1", "data", 8, 5, 2, 2);
    // These overrides turn the square 5x5 geometry into 5x3 before add_float fills the arrays: 5 *
    // 3 * 8 = 120 weights per kernel, 960 in all.
    s.kernel_w = 3;
    s.stride_w = 1;
    s.pad_w = 1;
    add_float("5x3 kernel, stride 2x1", 'C', 12, 9, 8, s);
  }
  // Mode 'A': integer arrays with their own fraction length, decoded to float.
  for (int a_type : {1, 2, 4}) {
    NetBuilder net('A');
    net.AddInput("data", 1, 6, 6, 8, 4, 0, 0);
    ConvSpec s = Conv("c1", "data", 8, 3, 1, 1);
    FillConv(&s, 8, gen());
    s.a_type = a_type;
    // A stored value stands for raw * 2^-a_fl. With 7 the int8 range decodes to -1 up to about
    // 0.99; with -2 the fraction length is negative and decoding multiplies by 4, so 2047 becomes
    // 8188.
    s.a_fl = a_type == 1 ? 7 : a_type == 2 ? -2 : 0;
    // FillConv has already sized the weights and filled the biases, which stay float for all three
    // types. Only the weights are swapped for integers, and type 4 keeps its float draws.
    if (a_type != 4)
      s.weights =
          Ints(s.weights.size(), a_type == 1 ? -128 : -2047, a_type == 1 ? 127 : 2047, &gen);
    net.AddConv(s);
    cases.push_back({"mode A weights of type " + std::to_string(a_type), net});
  }
  // Integer weights over an int8 input, rescaled to the top's fraction length.
  {
    NetBuilder net;
    net.AddInput("data", 1, 8, 8, 3, 1, 7, 7);
    ConvSpec s = Conv("c1", "data", 16, 3, 2, 1);
    s.weight_type = 1;
    // Products of the int8 input and these weights carry 7 + 6 = 13 fraction bits. The top keeps
    // 4, so the accumulated sum is scaled down by 9 bits.
    s.weight_fl = 6;
    s.bias_type = 2;
    s.bias_fl = 16;  // aligned by 6 - 16 + 7 = -3: a rounded right shift
    s.top_type = 1;
    s.top_fl = 4;
    s.weights = Ints(16 * 27, -128, 127, &gen);
    s.bias_values = Ints(16, -2000, 2000, &gen);
    net.AddConv(s);
    cases.push_back({"int8 weights, int8 input, bias shifted right", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 6, 7, 8, 2, 8, 6);
    ConvSpec s = Conv("c1", "data", 8, 3, 1, 1);
    s.weight_type = 2;
    s.weight_fl = 10;
    s.bias_type = 1;
    // The bias is aligned by 10 - 3 + 8 = 15, a left shift. The drawn limit of 100 then becomes
    // 3,276,800, which still fits in 32 bits.
    s.bias_fl = 3;
    s.top_type = 2;
    s.top_fl = 12;  // s = 12 - 10 - 8 = -6
    s.weights = Ints(8 * 72, -2047, 2047, &gen);
    s.bias_values = Ints(8, -100, 100, &gen);
    s.relu = true;
    net.AddConv(s);
    cases.push_back({"int16 weights with s = -6, bias shifted left", net});
  }
  {
    NetBuilder net('B');
    net.AddInput("data", 1, 5, 5, 3, 1, 5, 5);
    ConvSpec s = Conv("c1", "data", 5, 3, 1, 1);  // 5 x 27 = 135 values, an odd count
    s.weight_type = 2;
    s.weight_fl = 8;
    s.bias_type = 4;
    // The weights' 8 and the input's 5 fraction bits add up to 13, the same as the bias, so this
    // case needs no alignment shift.
    s.bias_fl = 13;
    s.top_type = 1;
    s.top_fl = 3;
    s.weights = Ints(5 * 27, -2047, 2048, &gen);
    s.bias_values = Ints(5, -100000, 100000, &gen);
    net.AddConv(s);
    // A float convolution over the fixed-point top of the first one.
    ConvSpec f = Conv("c2", "c1", 8, 1, 1, 0);
    f.keyword = "ConvolutionFloat";
    // The depth of 5 is the kernel count of c1, whose top this layer reads.
    FillConv(&f, 5, gen());
    net.AddConv(f);
    cases.push_back({"mode B int16 weights, then ConvolutionFloat over int8 top", net});
  }
  {
    NetBuilder net(0, 1234);
    net.AddInput("data", 1, 4, 4, 3, 4, 0, 0);
    ConvSpec s;
    s.keyword = "ConvolutionV2";
    s.name = "c1";
    s.bottom = "data";
    s.num_kernel = 4;
    s.kernel_h = s.kernel_w = 2;
    // With only the bottom and right padded, a 2x2 kernel keeps the 4x4 size: 4 + 1 - 2 + 1 = 4.
    s.pad_bottom = s.pad_right = 1;
    FillConv(&s, 3, gen());
    net.AddConv(s);
    // The copy carries over the keyword, the 2x2 kernel and the bottom and right pads, so only the
    // differences are set. The height becomes (4 + 1 + 1 - 2) / 2 + 1 = 3. The arrays must be
    // refilled, because c1 delivers 4 channels where the input had 3.
    ConvSpec t = s;
    t.name = "c2";
    t.bottom = "c1";
    t.pad_top = 1;
    t.pad_left = 2;
    t.stride_h = 2;
    t.relu = true;
    FillConv(&t, 4, gen());
    net.AddConv(t);
    cases.push_back({"ConvolutionV2 pads 0,1,0,1 then 1,1,2,1 stride 2, check value", net});
  }
  // Per-channel layers: the 3x3 path (C % 4 == 0) and the general one, strides, V2 pads,
  // dilation, integer weights.
  auto add_dw = [&](const std::string& name, char mode, int h, int w, int c, ConvSpec s) {
    // Unlike add_float, this fills kernels of depth 1. The spec's num_kernel has to equal c, one
    // kernel per channel, as it does in the calls below.
    NetBuilder net(mode);
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    FillConv(&s, 1, gen());
    net.AddConv(s);
    cases.push_back({name, net});
  };
  // 8 channels take the 3x3 path and 6 the general one; relu is switched on for stride 2 only, so
  // both paths run with and without it.
  for (int c : {8, 6}) {
    for (int stride : {1, 2}) {
      ConvSpec s = Conv("d1", "data", c, 3, stride, 1);
      s.keyword = "DepthwiseSeparableConvolution";
      s.relu = stride == 2;
      add_dw("depthwise 3x3 stride " + std::to_string(stride) + " over " + std::to_string(c) +
                 " channels",
             0, 7, 9, c, s);
    }
  }
  {
    ConvSpec s = Conv("d1", "data", 12, 5, 1, 2);
    s.keyword = "DepthwiseSeparableConvolution";
    s.bias = false;
    add_dw("depthwise 5x5 pad 2 without bias", 'C', 9, 8, 12, s);
    ConvSpec t = Conv("d1", "data", 8, 3, 3, 1);
    t.keyword = "DepthwiseSeparableConvolution";
    t.stride_h = 1;
    add_dw("depthwise 3x3 strides 1x3 (3x3 path)", 0, 6, 11, 8, t);
  }
  {
    ConvSpec s = Conv("d1", "data", 5, 2, 1, 0);
    s.keyword = "DepthwiseSeparableConvolutionV2";
    // Padding one row and one column at the end keeps a 2x2 kernel's top at 3x3.
    s.pad_bottom = s.pad_right = 1;
    add_dw("depthwise V2 pads 0,1,0,1 on 3x3", 0, 3, 3, 5, s);
    ConvSpec t = Conv("d1", "data", 4, 3, 2, 0);
    t.keyword = "DepthwiseSeparableConvolutionV2";
    // Height becomes (8 + 2 - 3) / 2 + 1 = 4 and width (7 + 1 - 3) / 2 + 1 = 3, both with integer
    // division.
    t.pad_top = 2;
    t.pad_left = 1;
    t.relu = true;
    add_dw("depthwise V2 pads 2,0,1,0 stride 2", 0, 8, 7, 4, t);
  }
  for (int d : {1, 2, 3}) {
    // A 3x3 kernel with dilation d spans 2d + 1 pixels, so a pad of d keeps the 7x6 size. At d = 3
    // the span is 7, as large as the input height.
    ConvSpec s = Conv("d1", "data", 8, 3, 1, d);
    s.keyword = "DilationSeparableConvolution";
    s.dilation_h = s.dilation_w = d;
    add_dw("dilation " + std::to_string(d) + " pad " + std::to_string(d), 0, 7, 6, 8, s);
  }
  {
    NetBuilder net('B');
    net.AddInput("data", 1, 6, 6, 8, 1, 4, 4);
    ConvSpec s = Conv("d1", "data", 8, 3, 1, 1);
    s.keyword = "DepthwiseSeparableConvolution";
    s.weight_type = 2;
    // The bias is aligned by 7 - 9 + 4 = 2, a left shift, and the sum drops from 11 fraction bits
    // to the top's 2.
    s.weight_fl = 7;
    s.bias_type = 2;
    s.bias_fl = 9;
    s.top_type = 1;
    s.top_fl = 2;
    s.relu = true;
    s.weights = Ints(72, -2047, 2048, &gen);
    s.bias_values = Ints(8, -2000, 2000, &gen);
    net.AddConv(s);
    // Copying keeps the fraction lengths, the top type and relu. Its bottom now has 2 fraction
    // bits, so 7 + 2 equals the bias's 9 and no shift is needed. Both arrays are redrawn: weights
    // from the int16 range would not fit the int8 type set here.
    ConvSpec t = s;
    t.name = "d2";
    t.bottom = "d1";
    t.keyword = "DilationSeparableConvolution";
    t.dilation_h = t.dilation_w = 2;
    t.pad_h = t.pad_w = 2;
    t.weight_type = 1;
    t.bias_type = 4;
    t.weights = Ints(72, -128, 127, &gen);
    t.bias_values = Ints(8, -5000, 5000, &gen);
    net.AddConv(t);
    cases.push_back({"integer depthwise then dilated, mode B", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 10, 8, 16, 4, 0, 0);
    // Sizes run 10x8x16, 5x4x16, 5x4x32, 5x4x12. The depth passed to FillConv has to follow the
    // kernel count of the layer before: 16, 16, then 32.
    ConvSpec a = Conv("c1", "data", 16, 3, 2, 1);
    FillConv(&a, 16, gen());
    a.relu = true;
    net.AddConv(a);
    ConvSpec b = Conv("c2", "c1", 32, 1, 1, 0);
    FillConv(&b, 16, gen());
    net.AddConv(b);
    ConvSpec c = Conv("c3", "c2", 12, 3, 1, 1);
    c.keyword = "ConvolutionFloat";
    FillConv(&c, 32, gen());
    net.AddConv(c);
    cases.push_back({"three-layer chain", net});
  }
  return cases;
}

NetBuilder SeparableClassifier(int32_t h, int32_t w, uint32_t seed) {
  std::mt19937 gen(seed);
  NetBuilder net;
  net.AddInput("data", 1, h, w, 3, 4, 0, 0);
  ConvSpec c1 = Conv("conv1", "data", 16, 3, 2, 1);
  c1.relu = true;
  FillConv(&c1, 3, gen());
  net.AddConv(c1);
  // A 3x3 window with stride 2 and pad 1 gives (h + 2 - 3) / 2 + 1, written here as (h - 1) / 2 +
  // 1. These sizes are tracked by hand because the inner product needs the flattened length of its
  // bottom.
  int c = 16, oh = (h - 1) / 2 + 1, ow = (w - 1) / 2 + 1;
  std::string last = "conv1";
  for (int i = 0; i < 3; ++i) {
    ConvSpec dw = Conv("dw" + std::to_string(i), last, c, 3, 2, 1);
    dw.keyword = "DepthwiseSeparableConvolution";
    dw.relu = true;
    FillConv(&dw, 1, gen());
    net.AddConv(dw);
    oh = (oh - 1) / 2 + 1;
    ow = (ow - 1) / 2 + 1;
    // The pointwise layer keeps the map size and doubles the channels. c is updated only after
    // both layers are built, since the depthwise kernel count and the pointwise depth both need
    // the old value.
    ConvSpec pw = Conv("pw" + std::to_string(i), dw.name, c * 2, 1, 1, 0);
    pw.relu = true;
    FillConv(&pw, c, gen());
    net.AddConv(pw);
    last = pw.name;
    c *= 2;
  }
  ConvSpec fc;
  fc.keyword = "InnerProduct";
  fc.name = "fc";
  fc.bottom = last;
  fc.num_kernel = 10;
  // A 64x96 input ends as 4x6x128 here, so one output takes 3072 weights. A wrong oh, ow or c
  // would give rows that do not match the bottom.
  FillConv(&fc, oh * ow * c, gen());
  net.AddConv(fc);
  net.AddLine("Softmax prob fc prob");
  return net;
}

NetBuilder SyntheticMobileNet(int32_t h, int32_t w, uint32_t seed) {
  std::mt19937 gen(seed);
  NetBuilder net;
  net.AddInput("data", 1, h, w, 3, 4, 0, 0);
  int oh = (h - 1) / 2 + 1, ow = (w - 1) / 2 + 1;
  // Weights scaled to the fan-in (He's uniform range) and small biases keep the
  // activations near 1 through the whole depth, so the softmax is not saturated.
  auto scaled = [&](ConvSpec* s, int channels) {
    const bool depthwise = s->keyword == "DepthwiseSeparableConvolution";
    FillConv(s, depthwise ? 1 : channels, gen());
    const double range = std::sqrt(6.0 / (s->kernel_h * s->kernel_w * (depthwise ? 1 : channels)));
    for (double& v : s->weights)
      v *= range;
    for (double& v : s->bias_values)
      v *= 0.1;
  };
  auto add = [&](ConvSpec s, int channels) {
    scaled(&s, channels);
    net.AddConv(s);
    return s.name;
  };
  ConvSpec stem = Conv("conv1", "data", 16, 3, 2, 1);
  stem.relu = true;
  std::string last = add(stem, 3);
  int c = 16;
  // A depthwise 3x3 (stride 1 or 2) with relu and a pointwise 1x1 to out channels, with
  // relu unless linear.
  auto separable = [&](const std::string& name, int stride, int out, bool linear = false) {
    ConvSpec dw = Conv("dw" + name, last, c, 3, stride, 1);
    dw.keyword = "DepthwiseSeparableConvolution";
    dw.relu = true;
    add(dw, c);
    ConvSpec pw = Conv("pw" + name, dw.name, out, 1, 1, 0);
    pw.relu = !linear;
    last = add(pw, c);
    oh = (oh - 1) / stride + 1;
    ow = (ow - 1) / stride + 1;
    c = out;
  };
  separable("1", 1, 32);
  separable("2", 2, 64);
  // A residual block: a linear depthwise-separable pair added to its input.
  const std::string shortcut = last;
  separable("3", 1, 64, true);
  net.AddLine("Eltwise res3 " + shortcut + " " + last + " res3 4 0 1");
  last = "res3";
  separable("4", 2, 128);
  // Two branches over the same top, a pointwise one and a pooled one, joined along the
  // channels.
  const std::string split = last;
  // The branches go through add, which leaves last and c alone, so both read the same split and
  // the state is set by hand after the Concat: 64 + 64 = 128 channels. The 3x3 pooling with stride
  // 1 and pad 1 keeps the map size, so the branches can be joined.
  ConvSpec a = Conv("branch_a", split, 64, 1, 1, 0);
  a.relu = true;
  const std::string branch_a = add(a, c);
  net.AddLine("Pooling pool_b 3 3 1 1 1 1 4 0 MAX " + split + " pool_b");
  ConvSpec b = Conv("branch_b", "pool_b", 64, 1, 1, 0);
  b.relu = true;
  const std::string branch_b = add(b, c);
  net.AddLine("Concat cat 2 " + branch_a + " " + branch_b + " cat 4 0");
  last = "cat";
  c = 128;
  separable("5", 2, 256);
  separable("6", 2, 256);
  // Global average pooling to one pixel, then the classifier.
  net.AddLine("Pooling gap " + std::to_string(oh) + " " + std::to_string(ow) + " 1 1 0 0 4 0 AVE " +
              last + " gap");
  ConvSpec fc;
  fc.keyword = "InnerProduct";
  fc.name = "fc";
  fc.bottom = "gap";
  fc.num_kernel = 100;
  scaled(&fc, c);
  net.AddConv(fc);
  net.AddLine("Softmax prob fc prob");
  return net;
}

std::vector<SuiteCase> LayersSuite(uint32_t seed) {
  std::vector<SuiteCase> cases;
  std::mt19937 gen(seed);
  // k is the flattened length of the bottom, height * width * channels: 60 for the 3x4x5 input
  // below. The kernel fields keep their defaults, so FillConv produces k weights per output.
  auto ip = [&](const std::string& name, const std::string& bottom, int m, int k) {
    ConvSpec s;
    s.keyword = "InnerProduct";
    s.name = name;
    s.bottom = bottom;
    s.num_kernel = m;
    FillConv(&s, k, gen());
    return s;
  };
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 4, 5, 4, 0, 0);
    net.AddConv(ip("fc", "data", 7, 60));
    ConvSpec r = ip("fc2", "fc", 9, 7);
    r.bias = false;
    r.relu = true;
    net.AddConv(r);
    net.AddLine("Softmax prob fc2 prob");
    cases.push_back({"inner products, relu without bias, softmax over 9", net});
  }
  {
    NetBuilder net('A');
    net.AddInput("data", 1, 2, 2, 3, 1, 7, 7);
    ConvSpec s = ip("fc", "data", 4, 12);
    s.a_type = 1;
    s.a_fl = 6;
    // Replaces the float draws with 4 * 12 integers, which decode with 6 fraction bits to between
    // -2 and just under 2; the float biases from ip remain.
    s.weights = Ints(48, -128, 127, &gen);
    net.AddConv(s);
    net.AddLine("Softmax prob fc prob");
    cases.push_back({"mode A inner product over an int8 input scaled in place", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 2, 3, 4, 2, 5, 5);
    ConvSpec s = ip("fc", "data", 6, 24);
    s.weight_type = 2;
    s.weight_fl = 9;
    s.bias_type = 2;
    s.bias_fl = 16;  // aligned by 5 + 9 - 16 = -2
    s.weights = Ints(144, -2047, 2047, &gen);
    s.bias_values = Ints(6, -3000, 3000, &gen);
    net.AddConv(s);
    cases.push_back({"int16 inner product, bias shifted right", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 5, 8, 4, 0, 0);
    ConvSpec c = Conv("c1", "data", 2, 1, 1, 0);
    FillConv(&c, 8, gen());
    net.AddConv(c);
    net.AddLine("Softmax s2 c1 s2");
    ConvSpec q = Conv("q1", "data", 5, 3, 1, 1);
    q.weight_type = 1;
    q.weight_fl = 6;
    q.bias = false;
    q.top_type = 1;
    q.top_fl = 5;
    q.weights = Ints(5 * 72, -128, 127, &gen);
    net.AddConv(q);
    net.AddLine("Softmax s5 q1 s5");
    cases.push_back({"softmax over 2 channels and over an int8-declared top", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 3, 3, 6, 4, 0, 0);
    ConvSpec a = Conv("c1", "data", 6, 1, 1, 0);
    FillConv(&a, 6, gen());
    // Stretches the weights to [-4, 4) so that the activations cover more of the curve than its
    // nearly linear middle. The biases are left as drawn.
    for (double& w : a.weights)
      w *= 4;
    net.AddConv(a);
    net.AddLine("Sigmoid sg c1 sg 4 3");
    ConvSpec b = Conv("c2", "data", 6, 1, 1, 0);
    FillConv(&b, 6, gen());
    for (double& w : b.weights)
      w *= 4;
    net.AddConv(b);
    net.AddLine("Tanh th c2 th 2");
    ConvSpec q = Conv("q1", "data", 4, 1, 1, 0);
    q.weight_type = 2;
    q.weight_fl = 8;
    q.bias = false;
    q.top_type = 2;
    q.top_fl = 6;
    q.weights = Ints(24, -2047, 2047, &gen);
    net.AddConv(q);
    net.AddLine("Sigmoid sq q1 sq 4 0");
    cases.push_back({"sigmoid and tanh, one over an int16-declared top", net});
  }
  cases.push_back({"depthwise-separable classifier", SeparableClassifier(64, 96, gen())});
  // The nested suites take their seeds from this generator, so their networks here depend on the
  // draws made above and differ from those of a direct call with the same seed.
  for (SuiteCase& c : ElementwiseSuite(gen()))
    cases.push_back(std::move(c));
  for (SuiteCase& c : PoolingSuite(gen()))
    cases.push_back(std::move(c));
  return cases;
}

std::vector<SuiteCase> ElementwiseSuite(uint32_t seed) {
  std::vector<SuiteCase> cases;
  std::mt19937 gen(seed);
  // A 1x1 convolution whose top has fraction length fl; c must be the channel count of bottom.
  auto conv = [&](const std::string& name, const std::string& bottom, int m, int c, int fl) {
    ConvSpec s = Conv(name, bottom, m, 1, 1, 0);
    s.top_fl = fl;
    FillConv(&s, c, gen());
    return s;
  };
  {
    NetBuilder net;
    net.AddInput("data", 1, 6, 5, 8, 4, 0, 0);
    net.AddConv(conv("a", "data", 16, 8, 0));
    // Same shape as a, as the element-wise layers need, but with fraction length 2 instead of 0,
    // so the two bottoms are scaled differently.
    net.AddConv(conv("b", "data", 16, 8, 2));
    net.AddLine("Eltwise e a b e 4 0");
    net.AddLine("Eltwise q a b q 2 4 0");
    net.AddLine("EltwiseProd p e b p 4 0 0");
    cases.push_back({"eltwise sums (ReLU by default, a fixed-point top) and a product", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 4, 6, 4, 0, 0);
    net.AddConv(conv("f", "data", 8, 6, 0));
    // Flattens the 4x4x8 top of f into 128 inputs and gives back 8 values, one for each channel of
    // f, which is what the scaling below consumes.
    ConvSpec squeeze = conv("v", "f", 8, 4 * 4 * 8, 0);
    squeeze.keyword = "InnerProduct";
    net.AddConv(squeeze);
    net.AddLine("Sigmoid s v s 4 0");
    net.AddLine("SEScale se f s se 4 0 1");
    // The layer is called fu while its top is called fused; the next convolution refers to it by
    // the layer name.
    net.AddLine("Fusion fu se v fused 4 0");
    net.AddConv(conv("after", "fu", 4, 8, 0));
    cases.push_back(
        {"squeeze-and-excitation scaling, a per-channel sum under its layer name", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 4, 4, 8, 4, 0, 0);
    net.AddConv(conv("k", "data", 8, 8, 0));
    net.AddLine("MatrixMul mm data 0 k 0 mm 4 0");
    net.AddLine("MatrixMul mt data 1 k 1 mt 4 0");
    cases.push_back({"matrix products, plain and of both transposes", net});
  }
  return cases;
}

std::vector<SuiteCase> PoolingSuite(uint32_t seed) {
  std::vector<SuiteCase> cases;
  std::mt19937 gen(seed);
  // One input of h x w x c and the given lines over it.
  auto add = [&](const std::string& name, int h, int w, int c,
                 const std::vector<std::string>& lines) {
    NetBuilder net;
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    for (const std::string& line : lines)
      net.AddLine(line);
    cases.push_back({name, net});
  };
  // Only the width tells the two roundings apart: (12 + 2 - 3) / 2 = 5.5 gives 7 columns rounded
  // up and 6 rounded down, while the height divides evenly to 5 rows.
  add("MAX 3x3 stride 2 pad 1, rounded up and down", 9, 12, 8,
      {"Pooling p1 3 3 2 2 1 1 4 0 MAX data p1", "PoolingDown p2 3 3 2 2 1 1 4 0 MAX data p2"});
  add("AVE 3x3 stride 1 pad 1 on 4x4 (leading pad counts)", 4, 4, 5,
      {"Pooling p1 3 3 1 1 1 1 4 0 AVE data p1"});
  add("2x2 stride 2 on 7x7: 4x4 up, 3x3 down", 7, 7, 3,
      {"Pooling p1 2 2 2 2 0 0 4 0 AVE data p1", "PoolingDown p2 2 2 2 2 0 0 4 0 AVE data p2",
       "Pooling p3 2 2 2 2 0 0 4 0 MAX data p3", "PoolingDown p4 2 2 2 2 0 0 4 0 MAX data p4"});
  add("global MAX and AVE over 6x5x16", 6, 5, 16,
      {"Pooling g1 6 5 1 1 0 0 4 0 MAX data g1", "PoolingDown g2 6 5 1 1 0 0 4 0 AVE data g2"});
  // Rounded up, the height gives 5 windows starting at rows -2, 1, 4, 7 and 10, so the last one
  // covers a single real row of the 11.
  add("5x3 kernel, strides 3x1, pads 2x1, odd sizes", 11, 7, 7,
      {"Pooling p1 5 3 3 1 2 1 4 3 AVE data p1", "Pooling p2 5 3 3 1 2 1 4 0 MAX data p2"});
  // With a 1x1 kernel and stride 3, (5 - 1) / 3 rounded up gives 3 windows at rows 0, 3 and 6, the
  // last beyond row 4. The padded 2x2 kernel starts at -1, 2 and 5, with the same effect.
  add("stride above the kernel: trailing windows past the bottom", 5, 5, 4,
      {"Pooling p1 1 1 3 3 0 0 4 0 AVE data p1", "Pooling p2 2 2 3 3 1 1 4 0 MAX data p2"});
  add("up-sampling in every mode, odd sizes", 3, 5, 6,
      {"UpSampling u1 data u1 NEAREST", "UpSampling u2 data u2 LINEAR",
       "UpSampling u3 data u3 BILINEAR", "UpSampling u4 data u4 CUBIC"});
  add("up-sampling a single pixel and a single row", 1, 1, 3,
      {"UpSampling u1 data u1 LINEAR", "UpSampling u2 data u2 BILINEAR",
       "UpSampling u3 u1 u3 BILINEAR"});
  {
    // AVE scales a fixed-point float bottom by 2^-fl; MAX keeps the raw values.
    NetBuilder net;
    net.AddInput("data", 1, 6, 8, 4, 4, 0, 0);
    ConvSpec q = Conv("q1", "data", 8, 3, 1, 1);
    q.weight_type = 1;
    q.weight_fl = 6;
    q.bias = false;
    q.top_type = 1;
    q.top_fl = 3;
    q.weights = Ints(8 * 36, -128, 127, &gen);
    net.AddConv(q);
    net.AddLine("Pooling a1 2 2 2 2 0 0 4 1 AVE q1 a1");
    net.AddLine("Pooling m1 2 2 2 2 0 0 4 0 MAX q1 m1");
    cases.push_back({"pooling an int8-declared convolution top", net});
  }
  {
    NetBuilder net;
    net.AddInput("data", 1, 8, 6, 3, 4, 0, 0);
    ConvSpec a = Conv("c1", "data", 8, 3, 1, 1);
    a.relu = true;
    FillConv(&a, 3, gen());
    net.AddConv(a);
    net.AddLine("Pooling p1 2 2 2 2 0 0 4 0 MAX c1 p1");
    net.AddLine("UpSampling u1 p1 u1 BILINEAR");
    ConvSpec b = Conv("c2", "u1", 4, 1, 1, 0);
    // Pooling and up-sampling leave the channel count alone, so the depth is still the 8 kernels
    // of c1.
    FillConv(&b, 8, gen());
    net.AddConv(b);
    cases.push_back({"convolution, pooling, up-sampling, convolution", net});
  }
  return cases;
}

}  // namespace testkit
}  // namespace nexel
