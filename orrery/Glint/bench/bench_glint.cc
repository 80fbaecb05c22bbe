// bench_glint: Detector::Detect at 640x480 on one thread, with the oracle models and with
// random weights on the same (full-size) networks, beside its own parts measured in the
// same run: the detection network's forward pass alone, OpenCV's nearest resize, and the
// network input fill (32 pixels per step) beside the same fill pixel by pixel.
//
//   taskset -c 0 bench_glint [seconds per figure]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orrery/Glint/modules/hand/inc/hand_detector.h"
#include "orrery/Glint/modules/private_utils/src/hand_nets.h"
#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"

namespace {

// Returns the mean wall time of one call in milliseconds, while the budget is in seconds. The
// first call is not timed, so one-time work such as allocating buffers stays out of the mean. For
// example, 250 calls in 0.5 s give 0.5 * 1000 / 250 = 2 ms.
double MeasureMs(const std::function<void()>& run, double budget) {
  run();  // warm up
  int n = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  // The body runs before the budget is tested, so n is at least 1 and the division below is
  // defined even for a budget of 0.
  do {
    run();
    ++n;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < budget);
  return elapsed * 1e3 / n;
}

// The input fill one pixel at a time, kept scalar: the peer of the stepped fills.
template <typename T>
__attribute__((noinline, optimize("no-tree-vectorize"))) void FillOneByOne(const uint8_t* pixels,
                                                                           T* out,
                                                                           int count,
                                                                           int mean) {
  // The attributes above stop the compiler from inlining or vectorizing this loop; otherwise it
  // could turn into the very stepped fill it is compared with.
  for (int i = 0; i < count; ++i) {
    // For one-byte output the difference is first reduced to 8 bits and then read as signed. With
    // mean 128, pixel 0 gives -128, pixel 200 gives 72 and pixel 255 gives 127, so the whole pixel
    // range fits.
    if constexpr (sizeof(T) == 1)
      out[i] = static_cast<T>(static_cast<uint8_t>(pixels[i] - mean));
    else
      out[i] = static_cast<T>(pixels[i] - mean);
  }
}

// GLINT_MODELGEN is a string literal joined in at compile time. The generator runs only if the
// folder could be made, and the status is 0 only when both succeeded.
bool Generate(const std::string& dir, const std::string& weights) {
  const std::string cmd = std::string("mkdir -p '") + dir + "' && '" GLINT_MODELGEN "' --out '" +
                          dir + "' --weights " + weights;
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0, which makes each figure a single timed call after the
  // warm-up.
  const double budget = argc > 1 ? std::atof(argv[1]) : 2.0;
  // Keeps OpenCV's own worker threads out of the resize figure, so it can be compared with the
  // other one-thread figures.
  cv::setNumThreads(1);
  // mkdtemp writes the final name into this array, so it must be writable, and root points into
  // it.
  char tmpl[] = "/tmp/bench_glint_XXXXXX";
  const char* root = mkdtemp(tmpl);
  if (!root)
    return 1;
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(frame, cv::Rect(200, 150, 64, 64), cv::Scalar(255, 255, 255), cv::FILLED);

  std::printf("%-34s %10s %8s\n", "run (640x480, one thread)", "ms", "boxes");
  for (const std::string weights : {"oracle", "random:1"}) {
    // Six characters give "oracle" and "random", which keeps the ":1" out of the folder name and
    // the two model sets apart.
    const std::string dir = std::string(root) + "/" + weights.substr(0, 6);
    if (!Generate(dir, weights))
      return 1;
    const glint::HandModelInfo& info = glint::HandModels()[0];
    // Declared before the detector and the predictor, so it is destroyed after both of them.
    glint::MultiNetRes res;
    glint::hand::HandDetector detector;
    const std::string path = dir + "/" + info.file_name;
    const std::string desc = glint::HandNetDescription(glint::HandNet::kDet);
    // The chain stops at the first failure and its order matters: the file is loaded before
    // net_data(0) is asked for, and the detector is initialised and given its side length before
    // it receives the network.
    if (res.Init(1) != 0 || res.LoadFile(path.c_str(), info.version) != 0 || detector.Init() != 0 ||
        detector.SetMaxSideLen(352) != 0 ||
        detector.InitModel(desc, res.net_data(0), static_cast<size_t>(res.net_size(0)),
                           glint::DetBoxHeads(), glint::DetScoreHeads()) != 0) {
      std::fprintf(stderr, "cannot load %s\n", path.c_str());
      return 1;
    }
    std::vector<glint::BoxF> boxes;
    std::vector<float> scores;
    const double detect_ms = MeasureMs([&] { detector.Detect(frame, &boxes, &scores); }, budget);
    std::printf("%-34s %10.3f %8zu\n", ("Detector::Detect, " + weights).c_str(), detect_ms,
                boxes.size());

    // A separate predictor on the same network bytes times the forward pass alone. What Detect
    // takes beyond this figure is spent around the network.
    glint::private_utils::predict::Predictor net;
    std::vector<std::string> outputs = glint::HandNetOutputs(glint::HandNet::kDet);
    // A cv::Mat takes rows first, while Reshape below takes the width first; both describe an
    // image 352 wide and 256 high.
    cv::Mat input(256, 352, CV_8UC3, cv::Scalar(0, 0, 0));
    if (net.Init(desc, res.net_data(0), static_cast<size_t>(res.net_size(0)), {"data"}, outputs, 8,
                 128) != 0 ||
        net.Reshape(352, 256) != 0) {
      return 1;
    }
    const double forward_ms = MeasureMs([&] { net.Run(input); }, budget);
    std::printf("%-34s %10.3f\n", ("  network forward 352x256, " + weights).c_str(), forward_ms);
  }
  // Kept outside the lambda so that its memory is allocated in the warm-up call and reused by the
  // timed ones.
  cv::Mat resized;
  const double resize_ms = MeasureMs(
      [&] { cv::resize(frame, resized, cv::Size(352, 256), 0, 0, cv::INTER_NEAREST); }, budget);
  std::printf("%-34s %10.3f\n", "  cv::resize nearest to 352x256", resize_ms);

  // The input fill of a 352x256 BGR image for each bit width, stepped and pixel by pixel.
  cv::Mat input(256, 352, CV_8UC3);
  // The upper bound is exclusive, so the pixels cover 0 to 255.
  cv::randu(input, 0, 256);
  // That is 256 * 352 * 3 = 270,336 values. They can be walked from the first row's pointer as one
  // run because a newly allocated Mat has no gaps between rows.
  const int count = static_cast<int>(input.total() * input.channels());
  const uint8_t* pixels = input.ptr<uint8_t>(0);
  std::vector<int8_t> out8(count);
  std::vector<int16_t> out16(count);
  std::vector<float> out32(count);
  const int mean = 128;
  // Pairs the two fills of one bit width. The lambdas capture by reference, so the pixels and
  // output vectors must outlive the table.
  struct Fill {
    const char* name;
    std::function<void()> stepped, plain;
  };
  const Fill fills[] = {
      {"8", [&] { glint::SubtractMeanToInt8(pixels, out8.data(), count, mean); },
       [&] { FillOneByOne(pixels, out8.data(), count, mean); }},
      {"16", [&] { glint::SubtractMeanToInt16(pixels, out16.data(), count, mean); },
       [&] { FillOneByOne(pixels, out16.data(), count, mean); }},
      {"32", [&] { glint::SubtractMeanToFloat(pixels, out32.data(), count, mean); },
       [&] { FillOneByOne(pixels, out32.data(), count, mean); }},
  };
  for (const Fill& fill : fills) {
    // Each half gets half the budget, so one bit width costs about as much time as one figure
    // above. The printed factor is plain over stepped: 0.30 ms against 0.10 ms shows as x3.0.
    const double stepped_ms = MeasureMs(fill.stepped, budget / 2);
    const double plain_ms = MeasureMs(fill.plain, budget / 2);
    std::printf("%-34s %10.4f  pixel by pixel %8.4f  (x%.1f)\n",
                (std::string("  input fill, bit width ") + fill.name).c_str(), stepped_ms, plain_ms,
                plain_ms / stepped_ms);
  }
  // Removes the temporary folder with both generated model sets.
  std::system((std::string("rm -rf '") + root + "'").c_str());
  return 0;
}
