/*
 * Translates a network description line by line into an OpenCV dnn network, taking weights from
 * the stream as the layers need them. DnnNetFromDescription checks the header, then hands the
 * input line and each layer line to Builder, whose tops_ map links a blob name to the dnn layer
 * that makes it and to its shape. Shapes are worked out here because weight counts and reorderings
 * depend on them. Lines must therefore come after the lines that make their bottoms, and arrays
 * must lie in the stream in layer order. The first failure is kept in error_ and stops the build.
 */
#include "orrery/nexel/testkit/cv_dnn_net.h"

#include <cstring>
#include <map>
#include <sstream>

namespace nexel {
namespace testkit {
namespace {

// Where a top lives in the dnn network and its shape.
struct Top {
  // 0 is the dnn network's own input layer, so the input's Top needs no other value.
  int layer = 0;
  int h = 0, w = 0, c = 0;
};

class Builder {
 public:
  Builder(const std::vector<uint8_t>& weights, DnnNet* out) : weights_(weights), out_(out) {}

  bool Input(std::istringstream* line) {
    int n = 0, type = 0;
    Top t;
    *line >> out_->input >> n >> t.h >> t.w >> t.c >> type;
    if (!*line || n != 1 || type != 4)
      return Fail("a single float input image");
    out_->h = t.h;
    out_->w = t.w;
    out_->c = t.c;
    out_->net.setInputsNames({out_->input});
    tops_[out_->input] = t;
    return true;
  }

  bool Layer(const std::string& keyword, std::istringstream* line) {
    // These keywords are dispatched before the layer name is read, since Conv and InnerProduct
    // read it themselves.
    if (keyword == "Convolution" || keyword == "ConvolutionFloat" ||
        keyword == "DepthwiseSeparableConvolution")
      return Conv(keyword == "DepthwiseSeparableConvolution", line);
    if (keyword == "InnerProduct")
      return InnerProduct(line);
    std::string name;
    *line >> name;
    cv::dnn::LayerParams lp;
    if (keyword == "Softmax") {
      std::string bottom, top;
      *line >> bottom >> top;
      // Axis 1 is the channel axis of dnn's NCHW blobs.
      lp.set("axis", 1);
      return Add(top, "Softmax", lp, {bottom}, Shape(bottom));
    }
    if (keyword == "Eltwise") {
      std::string a, b, top;
      int type = 0, fl = 0, relu = 1;
      *line >> a >> b >> top >> type >> fl;
      // The last field is optional and a missing one means ReLU on; the failed read may have
      // stored 0, so 1 is set again.
      if (!(*line >> relu))
        relu = 1;
      lp.set("operation", "sum");
      if (!Add(top, "Eltwise", lp, {a, b}, Shape(a)))
        return false;
      return !relu || Relu(top);
    }
    if (keyword == "Pooling") {
      int kh = 0, kw = 0, sh = 0, sw = 0, ph = 0, pw = 0, type = 0, fl = 0;
      std::string pool, bottom, top;
      *line >> kh >> kw >> sh >> sw >> ph >> pw >> type >> fl >> pool >> bottom >> top;
      if (pool != "MAX" && pool != "AVE")
        return Fail("MAX or AVE pooling");
      lp.set("pool", pool == "MAX" ? "max" : "ave");
      lp.set("kernel_h", kh);
      lp.set("kernel_w", kw);
      lp.set("stride_h", sh);
      lp.set("stride_w", sw);
      lp.set("pad_h", ph);
      lp.set("pad_w", pw);
      Top t = Shape(bottom);
      // Rounded up, as the engine's pooling and dnn's default do.
      t.h = (t.h + 2 * ph - kh + sh - 1) / sh + 1;
      // With w = 6, kw = 3, sw = 2 and no padding this gives (6 - 3 + 1) / 2 + 1 = 3, where
      // rounding down would give 2.
      t.w = (t.w + 2 * pw - kw + sw - 1) / sw + 1;
      return Add(top, "Pooling", lp, {bottom}, t);
    }
    if (keyword == "Concat") {
      int count = 0;
      *line >> count;
      std::vector<std::string> bottoms(count > 0 ? count : 0);
      Top t;
      for (std::string& b : bottoms) {
        *line >> b;
        // Channels add up, while height and width are taken from the last bottom, so the bottoms
        // have to agree in both.
        const Top s = Shape(b);
        t.h = s.h;
        t.w = s.w;
        t.c += s.c;
      }
      std::string top;
      *line >> top;
      lp.set("axis", 1);
      return Add(top, "Concat", lp, bottoms, t);
    }
    return Fail(keyword + " is not covered");
  }

  // Leftover bytes are a failure too: they mean that some layer took fewer values than were
  // written for it. A stream with a check value after its last array is refused for this reason.
  bool Finish() const { return offset_ == weights_.size() || Fail("the whole weight stream"); }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what) const {
    // Keeps the first message, as later failures are often just its consequences. Messages name
    // what was expected, not what was found.
    if (error_.empty())
      error_ = what;
    return false;
  }

  Top Shape(const std::string& name) {
    auto it = tops_.find(name);
    if (it == tops_.end()) {
      Fail("a bottom named " + name);
      return {};
    }
    return it->second;
  }

  // count floats from the stream, or empty when it is short.
  std::vector<float> Floats(size_t count) {
    // offset_ moves only after this check, so it stays within the stream and the subtraction can't
    // wrap.
    if (weights_.size() - offset_ < count * 4) {
      Fail("weights within the stream");
      return {};
    }
    std::vector<float> v(count);
    std::memcpy(v.data(), weights_.data() + offset_, count * 4);
    offset_ += count * 4;
    return v;
  }

  bool Add(const std::string& top,
           const std::string& type,
           cv::dnn::LayerParams lp,
           const std::vector<std::string>& bottoms,
           Top shape) {
    // Callers pass Shape(bottom) as an argument, so an unknown bottom has already set error_ here,
    // before the lookups through tops_[] below could insert an empty entry for it.
    if (!error_.empty())
      return false;
    // A ReLU after a layer takes over the layer's top under a name of its own.
    lp.name = type == "ReLU" ? top + "/relu" : top;
    lp.type = type;
    shape.layer = out_->net.addLayer(lp.name, lp.type, lp);
    for (size_t i = 0; i < bottoms.size(); ++i)
      out_->net.connect(tops_[bottoms[i]].layer, 0, shape.layer, static_cast<int>(i));
    // Must follow the connect calls: for a ReLU, top is also the bottom, and its entry has to name
    // the producing layer until the link is made. Afterwards later layers that read top get the
    // ReLU's output.
    tops_[top] = shape;
    return true;
  }

  bool Relu(const std::string& top) {
    cv::dnn::LayerParams lp;
    return Add(top, "ReLU", lp, {top}, Shape(top));
  }

  // The weighted tail every weighted line ends with.
  bool Tail(std::istringstream* line,
            bool* bias,
            bool* relu,
            std::string* bottom,
            std::string* top) {
    int b = 0, r = 0, wt = 0, wfl = 0, bt = 0, bfl = 0, tt = 0, tfl = 0;
    *line >> b >> r >> wt >> wfl >> bt >> bfl >> tt >> tfl >> *bottom >> *top;
    // The bias type counts only when there is a bias; without one any value is accepted.
    if (!*line || wt != 4 || (b && bt != 4))
      return Fail("float weights");
    *bias = b != 0;
    *relu = r != 0;
    return true;
  }

  bool Conv(bool depthwise, std::istringstream* line) {
    std::string name, bottom, top;
    int m = 0, kh = 0, kw = 0, sh = 0, sw = 0, ph = 0, pw = 0;
    bool bias = false, relu = false;
    *line >> name >> m >> kh >> kw >> sh >> sw >> ph >> pw;
    if (!Tail(line, &bias, &relu, &bottom, &top))
      return false;
    Top t = Shape(bottom);
    const int c = t.c;
    // Channels per kernel as dnn counts them: a grouped convolution with c groups gives each
    // kernel one channel.
    const int per_group = depthwise ? 1 : c;
    const std::vector<float> w =
        Floats(static_cast<size_t>(depthwise ? c : m) * kh * kw * per_group);
    const std::vector<float> b = bias ? Floats(m) : std::vector<float>();
    // Tested once after both reads, so it also covers an unknown bottom, and it must come before
    // the loop that indexes w.
    if (!error_.empty())
      return false;
    // The engine's kernels are (m, kh, kw, c), or tap-major (kh x kw rows of c) per channel;
    // dnn's are (m, c / group, kh, kw).
    int shape[] = {m, per_group, kh, kw};
    // For a depthwise layer the loop below reads w at tap x c + o with o up to m - 1, so m has to
    // equal c.
    cv::Mat weights(4, shape, CV_32F);
    float* wd = weights.ptr<float>();
    for (int o = 0; o < m; ++o)
      for (int r = 0; r < kh; ++r)
        for (int q = 0; q < kw; ++q)
          for (int k = 0; k < per_group; ++k)
            wd[((o * per_group + k) * kh + r) * kw + q] =
                depthwise ? w[(r * kw + q) * c + o] : w[((o * kh + r) * kw + q) * c + k];
    cv::dnn::LayerParams lp;
    lp.set("kernel_h", kh);
    lp.set("kernel_w", kw);
    lp.set("stride_h", sh);
    lp.set("stride_w", sw);
    lp.set("pad_h", ph);
    lp.set("pad_w", pw);
    lp.set("num_output", m);
    lp.set("bias_term", bias);
    if (depthwise)
      lp.set("group", c);
    // dnn expects the weights first and the bias second. The bias matrix only wraps the local
    // vector b, so it is cloned to own its data after this method returns.
    lp.blobs.push_back(weights);
    if (bias)
      lp.blobs.push_back(cv::Mat(1, m, CV_32F, const_cast<float*>(b.data())).clone());
    // Rounded down, unlike pooling: height 6, kernel 3, stride 2 without padding gives 3 / 2 + 1 =
    // 2.
    t.h = (t.h + 2 * ph - kh) / sh + 1;
    t.w = (t.w + 2 * pw - kw) / sw + 1;
    t.c = m;
    return Add(top, "Convolution", lp, {bottom}, t) && (!relu || Relu(top));
  }

  bool InnerProduct(std::istringstream* line) {
    std::string name, bottom, top;
    int m = 0;
    bool bias = false, relu = false;
    *line >> name >> m;
    if (!Tail(line, &bias, &relu, &bottom, &top))
      return false;
    const Top t = Shape(bottom);
    const int k = t.h * t.w * t.c;
    const std::vector<float> w = Floats(static_cast<size_t>(m) * k);
    // A layer without bias gets zeros, because bias_term is set to true below in either case.
    const std::vector<float> b = bias ? Floats(m) : std::vector<float>(m, 0.0f);
    if (!error_.empty())
      return false;
    // The engine's rows run over the bottom in NHWC order, dnn's in NCHW order.
    cv::Mat weights(m, k, CV_32F);
    // For a 2 x 2 x 3 bottom, the weight of row 1, column 0, channel 2 moves from (1 x 2 + 0) x 3
    // + 2 = 8 to (2 x 2 + 1) x 2 + 0 = 10 within its row.
    for (int o = 0; o < m; ++o)
      for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x)
          for (int ch = 0; ch < t.c; ++ch)
            weights.at<float>(o, (ch * t.h + y) * t.w + x) =
                w[static_cast<size_t>(o) * k + (y * t.w + x) * t.c + ch];
    cv::dnn::LayerParams lp;
    lp.set("num_output", m);
    lp.set("bias_term", true);
    lp.set("axis", 1);
    lp.blobs = {weights, cv::Mat(1, m, CV_32F, const_cast<float*>(b.data())).clone()};
    // The top is one pixel of m channels; the leading 0 is replaced by the new layer's id in Add.
    return Add(top, "InnerProduct", lp, {bottom}, {0, 1, 1, m}) && (!relu || Relu(top));
  }

  const std::vector<uint8_t>& weights_;
  size_t offset_ = 0;
  DnnNet* out_;
  std::map<std::string, Top> tops_;
  mutable std::string error_;
};

}  // namespace

bool DnnNetFromDescription(const std::string& description,
                           const std::vector<uint8_t>& weights,
                           DnnNet* out,
                           std::string* error) {
  *out = DnnNet();
  Builder builder(weights, out);
  std::istringstream text(description);
  std::string header;
  std::getline(text, header);
  int inputs = 0, layers = 0;
  std::istringstream counts(header);
  counts >> inputs >> layers;
  // A stream with a mode line fails here, since its letter can't be read as the input count.
  bool ok = static_cast<bool>(counts) && inputs == 1;
  std::string line;
  for (int i = 0; ok && i < inputs + layers && std::getline(text, line); ++i) {
    std::istringstream fields(line);
    if (i < inputs) {
      ok = builder.Input(&fields);
    } else {
      std::string keyword;
      fields >> keyword;
      ok = builder.Layer(keyword, &fields);
    }
  }
  ok = ok && builder.Finish();
  if (!ok) {
    *error = builder.error().empty() ? "one input and a layer count" : builder.error();
    return false;
  }
  out->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  out->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return true;
}

}  // namespace testkit
}  // namespace nexel
