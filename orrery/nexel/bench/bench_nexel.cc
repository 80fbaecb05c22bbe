// Single-thread GFLOP/s of the engine's float convolution on the detector's typical layers,
// each beside OpenCV's dnn convolution on the same layer and input in the same run, and the
// time of a typical pooling layer beside dnn's, and the speed of the element-wise layers.
//   bench_nexel [seconds per measurement, default 1]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "orrery/nexel/kernels/depthwise_3x3.h"
#include "orrery/nexel/testkit/cv_dnn_conv.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace {

struct Layer {
  const char* name;
  int h, w, c, m, k, stride, pad;
};

// Seconds per run: the fastest of ten batches of about budget / 10 seconds each, so that
// other load on the machine weighs less on the figure.
template <typename F>
double MeasureSeconds(F&& run, double budget) {
  run();  // warm up
  double best = 0;
  for (int batch = 0; batch < 10; ++batch) {
    int iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      run();
      ++iterations;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < budget / 10);
    const double per_run = elapsed / iterations;
    if (batch == 0 || per_run < best)
      best = per_run;
  }
  return best;
}

// Depthwise 3x3 at 64 channels, 44x32: the 3x3 path (AVX where the processor has it), its
// four-lane SSE variant alone, the general kernel (the same layer with padding written as
// V2's four paddings) and OpenCV's grouped convolution.
void BenchDepthwise(double budget) {
  const int h = 32, w = 44, c = 64;
  std::mt19937 gen(2);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  nexel::testkit::ConvSpec s;
  s.keyword = "DepthwiseSeparableConvolution";
  s.name = "d1";
  s.bottom = "data";
  s.num_kernel = c;
  s.kernel_h = s.kernel_w = 3;
  s.pad_h = s.pad_w = 1;
  s.pad_top = s.pad_bottom = s.pad_left = s.pad_right = 1;
  for (int i = 0; i < 9 * c; ++i)
    s.weights.push_back(d(gen));
  for (int i = 0; i < c; ++i)
    s.bias_values.push_back(d(gen));
  std::vector<float> input(static_cast<size_t>(h) * w * c);
  for (float& v : input)
    v = d(gen);
  const double flops = 2.0 * 9 * c * h * w;
  double seconds[2];
  for (int general = 0; general < 2; ++general) {
    nexel::testkit::ConvSpec layer = s;
    if (general)
      layer.keyword = "DepthwiseSeparableConvolutionV2";
    nexel::testkit::NetBuilder net;
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    net.AddConv(layer);
    std::vector<uint8_t> weights = net.Weights();
    nexel::Thrustor engine;
    if (engine.Init(net.Description(), weights.data(), weights.size(), {"d1"}) != 0)
      return;
    auto* in = static_cast<float*>(engine.GetOutput("data").data);
    std::copy(input.begin(), input.end(), in);
    seconds[general] = MeasureSeconds([&] { engine.Forward(); }, budget);
  }
  nexel::DepthwiseGeometry g{};
  g.in_h = g.out_h = h;
  g.in_w = g.out_w = w;
  g.channels = c;
  g.kernel_h = g.kernel_w = 3;
  g.stride_h = g.stride_w = 1;
  g.pad_top = g.pad_left = 1;
  g.dilation_h = g.dilation_w = 1;
  const std::vector<float> weights(s.weights.begin(), s.weights.end());
  const std::vector<float> bias(s.bias_values.begin(), s.bias_values.end());
  std::vector<float> out(input.size());
  const double sse_s = MeasureSeconds(
      [&] { nexel::Depthwise3x3Sse(input.data(), weights.data(), bias.data(), out.data(), g); },
      budget);
  nexel::testkit::RefConvParams p;
  p.m = c;
  p.kh = p.kw = 3;
  p.pt = p.pb = p.pl = p.pr = 1;
  p.weights = s.weights;
  p.bias = s.bias_values;
  nexel::testkit::CvDnnConv peer(p, c, true, true);
  peer.SetInput(input, 1, h, w);
  const double peer_s = MeasureSeconds([&] { peer.Forward(); }, budget);
  std::printf("%-30s %12.2f %12.2f %8.2f\n", "depthwise 3x3 C64 @44x32", flops / seconds[0] * 1e-9,
              flops / peer_s * 1e-9, peer_s / seconds[0]);
  std::printf("%-30s %12.2f %12.2f %8.2f\n", "  3x3 path, four lanes (SSE)", flops / sse_s * 1e-9,
              flops / peer_s * 1e-9, peer_s / sse_s);
  std::printf("%-30s %12.2f %12.2f %8.2f\n", "  general kernel", flops / seconds[1] * 1e-9,
              flops / peer_s * 1e-9, peer_s / seconds[1]);
}

// Pooling 3x3 stride 2 pad 1 at 64 channels over 88x64, MAX and AVE, beside OpenCV's dnn
// pooling layer: microseconds per forward.
void BenchPooling(double budget) {
  const int h = 64, w = 88, c = 64;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> input(static_cast<size_t>(h) * w * c);
  for (float& v : input)
    v = d(gen);
  int nchw_shape[] = {1, c, h, w};
  cv::Mat blob(4, nchw_shape, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k)
        blob.ptr<float>()[(k * h + y) * w + x] = input[(y * w + x) * c + k];
  for (const char* pool : {"MAX", "AVE"}) {
    nexel::testkit::NetBuilder net;
    net.AddInput("data", 1, h, w, c, 4, 0, 0);
    net.AddLine(std::string("Pooling p1 3 3 2 2 1 1 4 0 ") + pool + " data p1");
    nexel::Thrustor engine;
    static const uint8_t kEmpty = 0;
    if (engine.Init(net.Description(), &kEmpty, 0, {"p1"}) != 0)
      return;
    std::copy(input.begin(), input.end(), static_cast<float*>(engine.GetOutput("data").data));
    const double engine_s = MeasureSeconds([&] { engine.Forward(); }, budget);

    cv::dnn::LayerParams lp;
    lp.name = "p1";
    lp.type = "Pooling";
    lp.set("pool", std::string(pool) == "MAX" ? "max" : "ave");
    lp.set("kernel_size", 3);
    lp.set("stride", 2);
    lp.set("pad", 1);
    cv::dnn::Net peer;
    peer.addLayerToPrev(lp.name, lp.type, lp);
    peer.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    peer.setInput(blob);
    const double peer_s = MeasureSeconds([&] { peer.forward(); }, budget);
    std::printf("%-30s %10.1f us %10.1f us %8.2f\n",
                (std::string(pool) + " pool 3x3/2 C64 @88x64").c_str(), engine_s * 1e6,
                peer_s * 1e6, peer_s / engine_s);
  }
}

// The element-wise layers over a 176x128x32 feature map (the network's first stride-2
// stage): milliseconds per forward pass and the bytes read and written per second.
void BenchElementwise(double budget) {
  const int h = 128, w = 176, c = 32;
  const char* lines[] = {"Eltwise e data0 data1 e 4 0", "Eltwise e data0 data1 e 2 3",
                         "EltwiseProd e data0 data1 e 4 0", "SEScale e data0 data2 e 4 0 1",
                         "Fusion e data0 data2 top 4 0"};
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const char* line : lines) {
    nexel::testkit::NetBuilder net;
    net.AddInput("data0", 1, h, w, c, 4, 1, 0);
    net.AddInput("data1", 1, h, w, c, 4, 0, 0);
    net.AddInput("data2", 1, 1, 1, c, 4, 0, 0);
    net.AddLine(line);
    nexel::Thrustor engine;
    static const uint8_t kEmpty = 0;
    if (engine.Init(net.Description(), &kEmpty, 0, {"e"}) != 0)
      return;
    for (const char* input : {"data0", "data1", "data2"}) {
      nexel::BlobView view = engine.GetOutput(input);
      float* p = static_cast<float*>(view.data);
      for (int i = 0; i < view.height * view.width * view.channel; ++i)
        p[i] = d(gen);
    }
    const double seconds = MeasureSeconds([&] { engine.Forward(); }, budget);
    const bool vector = std::string(line).find("data2") != std::string::npos;
    const double bytes = 4.0 * h * w * c * (vector ? 2 : 3);
    std::printf("%-34s %8.3f ms %8.2f GB/s\n", line, seconds * 1e3, bytes / seconds * 1e-9);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
  cv::setNumThreads(1);
  const Layer layers[] = {
      {"3x3 3->16 stride 2 @352x256", 256, 352, 3, 16, 3, 2, 1},
      {"3x3 32->32 @88x64", 64, 88, 32, 32, 3, 1, 1},
      {"1x1 64->128 @44x32", 32, 44, 64, 128, 1, 1, 0},
  };
  std::printf("%-30s %12s %12s %8s\n", "layer", "nexel GF/s", "cv::dnn GF/s", "ratio");
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (const Layer& l : layers) {
    nexel::testkit::ConvSpec s;
    s.name = "c1";
    s.bottom = "data";
    s.num_kernel = l.m;
    s.kernel_h = s.kernel_w = l.k;
    s.stride_h = s.stride_w = l.stride;
    s.pad_h = s.pad_w = l.pad;
    for (int i = 0; i < l.m * l.k * l.k * l.c; ++i)
      s.weights.push_back(d(gen));
    for (int i = 0; i < l.m; ++i)
      s.bias_values.push_back(d(gen));
    nexel::testkit::NetBuilder net;
    net.AddInput("data", 1, l.h, l.w, l.c, 4, 0, 0);
    net.AddConv(s);
    std::vector<uint8_t> weights = net.Weights();
    std::vector<float> input(static_cast<size_t>(l.h) * l.w * l.c);
    for (float& v : input)
      v = d(gen);

    nexel::Thrustor engine;
    if (engine.Init(net.Description(), weights.data(), weights.size(), {"c1"}) != 0) {
      std::fprintf(stderr, "engine rejected %s\n", l.name);
      return 1;
    }
    auto* in = static_cast<float*>(engine.GetOutput("data").data);
    nexel::BlobView out = engine.GetOutput("c1");
    const double flops = 2.0 * l.m * l.k * l.k * l.c * out.width * out.height;
    const double engine_s = MeasureSeconds(
        [&] {
          std::copy(input.begin(), input.end(), in);
          engine.Forward();
        },
        budget);

    nexel::testkit::RefConvParams p;
    p.m = l.m;
    p.kh = p.kw = l.k;
    p.sh = p.sw = l.stride;
    p.pt = p.pb = p.pl = p.pr = l.pad;
    p.weights = s.weights;
    p.bias = s.bias_values;
    nexel::testkit::CvDnnConv peer(p, l.c, true);
    peer.SetInput(input, 1, l.h, l.w);
    const double peer_s = MeasureSeconds([&] { peer.Forward(); }, budget);
    std::printf("%-30s %12.2f %12.2f %8.2f\n", l.name, flops / engine_s * 1e-9,
                flops / peer_s * 1e-9, peer_s / engine_s);
  }
  BenchDepthwise(budget);
  BenchPooling(budget);
  BenchElementwise(budget);
  // The synthetic depthwise-separable classifier at 352x256.
  nexel::testkit::NetBuilder classifier = nexel::testkit::SeparableClassifier(256, 352, 1);
  std::vector<uint8_t> weights = classifier.Weights();
  nexel::Thrustor engine;
  if (engine.Init(classifier.Description(), weights.data(), weights.size(), {"prob"}) != 0)
    return 1;
  std::printf("separable classifier forward @352x256: %.3f ms\n",
              MeasureSeconds([&] { engine.Forward(); }, budget) * 1e3);
  // The synthetic MobileNet-sized network at 352x256.
  nexel::testkit::NetBuilder mobilenet = nexel::testkit::SyntheticMobileNet(256, 352, 1);
  weights = mobilenet.Weights();
  nexel::Thrustor mobile_engine;
  if (mobile_engine.Init(mobilenet.Description(), weights.data(), weights.size(), {"prob"}) != 0)
    return 1;
  std::printf("synthetic MobileNet forward @352x256: %.3f ms\n",
              MeasureSeconds([&] { mobile_engine.Forward(); }, budget) * 1e3);
  return 0;
}
