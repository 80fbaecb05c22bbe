// Single-thread speed of the engine's layers beside OpenCV's dnn module (one thread) on the
// same shapes in the same run: per row the engine's time, dnn's time and the ratio dnn time /
// engine time (above 1 means the engine is faster), first with the kernels chosen at run time
// for this processor, then with the kernels limited to the x86-64-v2 baseline (four-lane
// SSE). The synthetic networks close the table, each beside the same network rebuilt in dnn.
//   bench_nexel [seconds per measurement, default 0.3] [row filter, a substring]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/testkit/cv_dnn_conv.h"
#include "orrery/nexel/testkit/cv_dnn_layer.h"
#include "orrery/nexel/testkit/cv_dnn_net.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace {

using nexel::testkit::NetBuilder;

double g_budget = 0.3;
std::string g_filter;

// Seconds per run of each runner: the fastest of ten batches of about budget / 10 seconds
// each, the runners taking their batches in turn, so that load on the machine that comes and
// goes weighs alike on every figure of a row and less on each.
std::vector<double> MeasureSeconds(const std::vector<std::function<void()>>& runs) {
  for (const auto& run : runs)
    run();  // warm up
  std::vector<double> best(runs.size(), 0.0);
  for (int batch = 0; batch < 10; ++batch) {
    for (size_t i = 0; i < runs.size(); ++i) {
      int iterations = 0;
      const auto start = std::chrono::steady_clock::now();
      double elapsed = 0;
      do {
        runs[i]();
        ++iterations;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      } while (elapsed < g_budget / 10);
      const double per_run = elapsed / iterations;
      if (batch == 0 || per_run < best[i])
        best[i] = per_run;
    }
  }
  return best;
}

std::vector<double> Uniform(size_t n, std::mt19937* gen, double low = -1.0, double high = 1.0) {
  std::uniform_real_distribution<double> d(low, high);
  std::vector<double> v(n);
  for (double& x : v)
    x = d(*gen);
  return v;
}

// A Forward of the network with every named input filled at random (those in ones with
// 1.0, as the peer's weights), or nothing when the engine refuses it. The kernels are
// chosen when the engine is initialised.
std::function<void()> EngineRunner(const NetBuilder& net,
                                   const std::vector<std::string>& inputs,
                                   const std::string& top,
                                   const std::vector<std::string>& ones = {}) {
  const std::vector<uint8_t> weights = net.Weights();
  static const uint8_t kEmpty = 0;
  auto engine = std::make_shared<nexel::Thrustor>();
  if (engine->Init(net.Description(), weights.empty() ? &kEmpty : weights.data(), weights.size(),
                   {top}) != 0) {
    std::fprintf(stderr, "engine refused %s\n", top.c_str());
    return [] {};
  }
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const std::string& name : inputs) {
    nexel::BlobView view = engine->GetOutput(name);
    float* p = static_cast<float*>(view.data);
    const bool one = std::find(ones.begin(), ones.end(), name) != ones.end();
    for (long i = 0; i < long{view.num} * view.height * view.width * view.channel; ++i)
      p[i] = one ? 1.0f : d(gen);
  }
  return [engine] { engine->Forward(); };
}

// A forward of one dnn layer over random inputs of the given NCHW shapes.
std::function<void()> DnnRunner(cv::dnn::LayerParams lp,
                                const std::string& type,
                                const std::vector<std::array<int, 4>>& shapes) {
  std::vector<cv::String> names;
  auto net =
      std::make_shared<cv::dnn::Net>(nexel::testkit::DnnLayerNet(lp, type, shapes.size(), &names));
  for (size_t i = 0; i < shapes.size(); ++i) {
    cv::Mat blob(4, shapes[i].data(), CV_32F);
    cv::randu(blob, -1.0f, 1.0f);
    net->setInput(blob, names[i]);
  }
  return [net] { net->forward("l"); };
}

// One table row: the engine with the run-time kernels and with the baseline ones, each
// beside the same dnn layer, all three measured in turn.
struct Row {
  std::string name;
  std::function<std::function<void()>()> engine;
  std::function<std::function<void()>()> peer;
};

void RunRow(const Row& row) {
  if (!g_filter.empty() && row.name.find(g_filter) == std::string::npos)
    return;
  const std::function<void()> fast = row.engine();
  nexel::LimitKernelsToBaseline(true);
  const std::function<void()> base = row.engine();
  nexel::LimitKernelsToBaseline(false);
  const std::vector<double> t = MeasureSeconds({fast, base, row.peer()});
  std::printf("%-40s %10.1f %10.1f %6.2f %10.1f %6.2f\n", row.name.c_str(), t[0] * 1e6, t[2] * 1e6,
              t[2] / t[0], t[1] * 1e6, t[2] / t[1]);
  std::fflush(stdout);
}

// A convolution (or per-channel convolution) row: the engine's layer and CvDnnConv with
// the same arrays over the same input.
Row ConvRow(const std::string& name, nexel::testkit::ConvSpec s, int h, int w, int c) {
  std::mt19937 gen(1);
  const bool per_channel = s.keyword.find("Separable") != std::string::npos;
  const int taps = s.kernel_h * s.kernel_w;
  s.name = "c1";
  s.bottom = "data";
  s.weights = Uniform(
      static_cast<size_t>(per_channel ? c : s.num_kernel) * taps * (per_channel ? 1 : c), &gen);
  s.bias_values = Uniform(s.num_kernel, &gen);
  NetBuilder net;
  net.AddInput("data", 1, h, w, c, 4, 0, 0);
  net.AddConv(s);
  nexel::testkit::RefConvParams p;
  p.m = s.num_kernel;
  p.kh = s.kernel_h;
  p.kw = s.kernel_w;
  p.sh = s.stride_h;
  p.sw = s.stride_w;
  p.dh = s.dilation_h;
  p.dw = s.dilation_w;
  const bool four_pads =
      s.keyword == "DepthwiseSeparableConvolutionV2" || s.keyword == "ConvolutionV2";
  p.pt = four_pads ? s.pad_top : s.pad_h;
  p.pb = four_pads ? s.pad_bottom : s.pad_h;
  p.pl = four_pads ? s.pad_left : s.pad_w;
  p.pr = four_pads ? s.pad_right : s.pad_w;
  p.weights = s.weights;
  p.bias = s.bias_values;
  std::vector<float> input(static_cast<size_t>(h) * w * c);
  for (float& v : input)
    v = static_cast<float>(Uniform(1, &gen)[0]);
  return {name, [net] { return EngineRunner(net, {"data"}, "c1"); },
          [p, c, per_channel, input, h, w]() -> std::function<void()> {
            auto peer = std::make_shared<nexel::testkit::CvDnnConv>(p, c, true, per_channel, true);
            peer->SetInput(input, 1, h, w);
            return [peer] { peer->Forward(); };
          }};
}

void ConvRows() {
  struct Shape {
    const char* name;
    int h, w, c, k, stride, pad;
  };
  const Shape shapes[] = {{"3x3 3->%d s2 @352x256", 256, 352, 3, 3, 2, 1},
                          {"3x3 32->%d @88x64", 64, 88, 32, 3, 1, 1},
                          {"1x1 64->%d @44x32", 32, 44, 64, 1, 1, 0}};
  for (const Shape& sh : shapes) {
    for (int m : {12, 18, 24, 36, 30, 64, 128}) {
      char name[64];
      std::snprintf(name, sizeof(name), sh.name, m);
      nexel::testkit::ConvSpec s;
      s.num_kernel = m;
      s.kernel_h = s.kernel_w = sh.k;
      s.stride_h = s.stride_w = sh.stride;
      s.pad_h = s.pad_w = sh.pad;
      RunRow(ConvRow(name, s, sh.h, sh.w, sh.c));
    }
  }
  // The four-pad convolution over the same kernels.
  for (const Shape& sh : {shapes[1], shapes[2]}) {
    for (int m : {36, 64}) {
      char name[64];
      std::snprintf(name, sizeof(name), sh.name, m);
      nexel::testkit::ConvSpec s;
      s.keyword = "ConvolutionV2";
      s.num_kernel = m;
      s.kernel_h = s.kernel_w = sh.k;
      s.stride_h = s.stride_w = sh.stride;
      s.pad_top = s.pad_bottom = s.pad_left = s.pad_right = sh.pad;
      RunRow(ConvRow(std::string("V2 ") + name, s, sh.h, sh.w, sh.c));
    }
  }
}

void DepthwiseRows() {
  for (int k : {3, 5}) {
    for (int c : {6, 30, 64}) {
      for (int stride : {1, 2}) {
        for (bool v2 : {false, true}) {
          nexel::testkit::ConvSpec s;
          s.keyword = v2 ? "DepthwiseSeparableConvolutionV2" : "DepthwiseSeparableConvolution";
          s.num_kernel = c;
          s.kernel_h = s.kernel_w = k;
          s.stride_h = s.stride_w = stride;
          s.pad_h = s.pad_w = k / 2;
          s.pad_top = s.pad_bottom = s.pad_left = s.pad_right = k / 2;
          char name[64];
          std::snprintf(name, sizeof(name), "depthwise%s %dx%d C%d s%d @44x32", v2 ? "V2" : "", k,
                        k, c, stride);
          RunRow(ConvRow(name, s, 32, 44, c));
        }
      }
    }
  }
  nexel::testkit::ConvSpec s;
  s.keyword = "DilationSeparableConvolution";
  s.num_kernel = 64;
  s.kernel_h = s.kernel_w = 3;
  s.dilation_h = s.dilation_w = 2;
  s.pad_h = s.pad_w = 2;
  RunRow(ConvRow("dilated 3x3 d2 C64 @44x32", s, 32, 44, 64));
}

// A row of one engine line over one input beside one dnn layer over the same shape.
Row LayerRow(const std::string& name,
             const std::string& line,
             const cv::dnn::LayerParams& lp,
             const std::string& type,
             int h,
             int w,
             int c) {
  NetBuilder net;
  net.AddInput("data", 1, h, w, c, 4, 0, 0);
  net.AddLine(line);
  return {name, [net] { return EngineRunner(net, {"data"}, "y"); },
          [lp, type, h, w, c] {
            return DnnRunner(lp, type, {{1, c, h, w}});
          }};
}

void LayerRows() {
  std::mt19937 gen(4);
  cv::dnn::LayerParams axis1;
  axis1.set("axis", 1);
  RunRow(LayerRow("Softmax C2 @44x32", "Softmax y data y", axis1, "Softmax", 32, 44, 2));
  RunRow(LayerRow("Softmax C12 @44x32", "Softmax y data y", axis1, "Softmax", 32, 44, 12));
  RunRow(LayerRow("Softmax C1000 @1x1", "Softmax y data y", axis1, "Softmax", 1, 1, 1000));
  RunRow(LayerRow("Sigmoid C32 @176x128", "Sigmoid y data y 4 0", {}, "Sigmoid", 128, 176, 32));
  RunRow(LayerRow("Tanh C32 @176x128", "Tanh y data y 0", {}, "TanH", 128, 176, 32));
  {
    const int c = 32, h = 128, w = 176;
    NetBuilder net;
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    net.AddLine("BatchNormalization y -5 1 0 4 0 4 0 4 0 4 0 4 0 data y");
    for (int i = 0; i < 4; ++i)
      net.AddRawArray(4, Uniform(c, &gen, 0.5, 1.5));
    cv::dnn::LayerParams lp;
    lp.set("eps", 1e-5f);
    lp.set("has_weight", true);
    lp.set("has_bias", true);
    for (int i = 0; i < 4; ++i)
      lp.blobs.push_back(nexel::testkit::RowMat(std::vector<float>(c, 1.0f)));
    RunRow({"BatchNorm C32 @176x128", [net] { return EngineRunner(net, {"data"}, "y"); },
            [lp, c, h, w] {
              return DnnRunner(lp, "BatchNorm", {{1, c, h, w}});
            }});
  }
  for (const char* keyword : {"SEScale", "Fusion"}) {
    const int c = 32, h = 128, w = 176;
    NetBuilder net;
    net.AddInput("data0", 1, h, w, c, 4, 0, 0);
    net.AddInput("data1", 1, 1, 1, c, 4, 0, 0);
    net.AddLine(std::string(keyword) + " y data0 data1 y 4 0");
    const bool scale = std::string(keyword) == "SEScale";
    cv::dnn::LayerParams lp;
    lp.set("bias_term", !scale);
    lp.blobs = {nexel::testkit::RowMat(std::vector<float>(c, 1.0f))};
    if (!scale)
      lp.blobs.push_back(nexel::testkit::RowMat(std::vector<float>(c, 0.5f)));
    // Both compute where the feature map lies, as in a network where they are its last
    // reader; the scales are ones, so that the repeated runs keep the same values.
    RunRow({std::string(keyword) + " C32 @176x128",
            [net, scale] {
              return EngineRunner(
                  net, {"data0", "data1"}, "y",
                  scale ? std::vector<std::string>{"data1"} : std::vector<std::string>{});
            },
            [lp, c, h, w] {
              return DnnRunner(lp, "Scale", {{1, c, h, w}});
            }});
  }
  {
    const int h = 64, w = 88;
    NetBuilder net;
    net.AddInput("data0", 1, h, w, 32, 4, 0, 0);
    net.AddInput("data1", 1, h, w, 48, 4, 0, 0);
    net.AddLine("Concat y 2 data0 data1 y 4 0");
    RunRow({"Concat C32+48 @88x64",
            [net] {
              return EngineRunner(net, {"data0", "data1"}, "y");
            },
            [axis1, h, w] {
              return DnnRunner(axis1, "Concat", {{1, 32, h, w}, {1, 48, h, w}});
            }});
  }
  {
    const int h = 7, w = 7, c = 256, n = 1000;
    nexel::testkit::ConvSpec s;
    s.keyword = "InnerProduct";
    s.name = "y";
    s.bottom = "data";
    s.num_kernel = n;
    s.weights = Uniform(static_cast<size_t>(n) * h * w * c, &gen);
    s.bias_values = Uniform(n, &gen);
    NetBuilder net;
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    net.AddConv(s);
    cv::dnn::LayerParams lp;
    lp.set("num_output", n);
    lp.set("bias_term", true);
    lp.set("axis", 1);
    cv::Mat weights(n, h * w * c, CV_32F);
    cv::randu(weights, -1.0f, 1.0f);
    lp.blobs = {weights, nexel::testkit::RowMat(std::vector<float>(n, 0.1f))};
    RunRow({"InnerProduct 7x7x256->1000", [net] { return EngineRunner(net, {"data"}, "y"); },
            [lp, c, h, w] {
              return DnnRunner(lp, "InnerProduct", {{1, c, h, w}});
            }});
  }
  for (const char* pool : {"MAX", "AVE"}) {
    cv::dnn::LayerParams lp;
    lp.set("pool", std::string(pool) == "MAX" ? "max" : "ave");
    lp.set("kernel_size", 3);
    lp.set("stride", 2);
    lp.set("pad", 1);
    RunRow(LayerRow(std::string(pool) + " pool 3x3 s2 C64 @88x64",
                    std::string("Pooling y 3 3 2 2 1 1 4 0 ") + pool + " data y", lp, "Pooling", 64,
                    88, 64));
  }
  for (const char* mode : {"NEAREST", "BILINEAR"}) {
    cv::dnn::LayerParams lp;
    lp.set("interpolation", std::string(mode) == "NEAREST" ? "nearest" : "bilinear");
    lp.set("zoom_factor", 2);
    RunRow(LayerRow(std::string("UpSampling ") + mode + " C32 @44x32",
                    std::string("UpSampling y data y ") + mode, lp, "Resize", 32, 44, 32));
  }
}

// The synthetic networks, each beside the same network (description and weights) rebuilt
// in dnn.
void NetworkRows() {
  const struct {
    const char* name;
    NetBuilder net;
  } nets[] = {{"separable classifier @352x256", nexel::testkit::SeparableClassifier(256, 352, 1)},
              {"synthetic MobileNet @352x256", nexel::testkit::SyntheticMobileNet(256, 352, 1)}};
  for (const auto& n : nets) {
    const NetBuilder net = n.net;
    RunRow({n.name, [net] { return EngineRunner(net, {"data"}, "prob"); },
            [net]() -> std::function<void()> {
              auto dnn = std::make_shared<nexel::testkit::DnnNet>();
              std::string error;
              if (!nexel::testkit::DnnNetFromDescription(net.Description(), net.Weights(),
                                                         dnn.get(), &error)) {
                std::fprintf(stderr, "dnn refused the network: %s\n", error.c_str());
                return [] {};
              }
              int shape[] = {1, dnn->c, dnn->h, dnn->w};
              cv::Mat blob(4, shape, CV_32F);
              cv::randu(blob, -1.0f, 1.0f);
              dnn->net.setInput(blob, dnn->input);
              return [dnn] { dnn->net.forward("prob"); };
            }});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1)
    g_budget = std::atof(argv[1]);
  if (argc > 2)
    g_filter = argv[2];
  cv::setNumThreads(1);
  std::printf("%-40s %10s %10s %6s %10s %6s\n", "row (us per forward)", "nexel", "cv::dnn", "ratio",
              "nexel v2", "ratio");
  ConvRows();
  DepthwiseRows();
  LayerRows();
  NetworkRows();
  return 0;
}
