// bench_orrery: the hand pipeline's cost per frame and what the exports cost their callers.
//
//   bench_orrery --models DIR [benchmark flags]
//
// DIR holds hand models (glint_modelgen output). Rows:
//   HS_DoPredict/<flags>/<state>  ms per 640x480 RGBA frame: a tracked square (tracking) or
//                                 a black frame (the detector runs every frame), flags 7
//                                 (detection, box regression, gesture) or 31 (all stages)
//   CallerDetect/<w>/<h>          us per orrery_hand_detect on the caller's thread while the
//                                 worker runs, beside its peer FrameCopy (one memcpy of the
//                                 same I420 frame: the caller's floor)
//   WorkerFrames                  frames per second the worker finishes (convert + predict),
//                                 beside the I420 -> RGBA conversion alone
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"
#include "orrery/hand_helper.h"
#include "orrery/include/orrery_api.h"
#include "orrery/tests/i420_frames.h"

namespace {

std::string g_models;

const char* const kModelFiles[] = {"vx_hand_det_v7.0", "vx_hand_box_reg_v8.0",
                                   "vx_hand_gesture_v8.0", "vx_hand_kp_v5.0", "vx_hand_seg_v1.0"};

void BM_HSDoPredict(benchmark::State& state) {
  const int flags = static_cast<int>(state.range(0));
  const bool tracking = state.range(1) != 0;
  glint::hand::HandSDK* handle = nullptr;
  glint::hand::HS_CreateHandle(&handle, 0);
  for (int i = 0; i < 5; ++i)
    glint::hand::HS_SetModel(handle, 1 << i, (g_models + "/" + kModelFiles[i] + ".model").c_str());
  cv::Mat frame = glint::testing::BlackFrame(640, 480);
  if (tracking)
    glint::testing::FillSquare(&frame, 200, 150, 96, glint::testing::kFistRed);
  glint::hand::HandResult result;
  for (auto _ : state) {
    glint::hand::HS_DoPredict(handle, frame.data, 0, 640, 480, 640 * 4, 0, flags, 0, &result, 0);
    benchmark::DoNotOptimize(result);
  }
  state.counters["hands"] = result.hand_count;
  glint::hand::HS_ReleaseHandle(handle);
}
BENCHMARK(BM_HSDoPredict)
    ->ArgNames({"flags", "tracking"})
    ->Args({7, 1})
    ->Args({7, 0})
    ->Args({31, 1})
    ->Args({31, 0})
    ->Unit(benchmark::kMillisecond);

void BM_CallerDetect(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  orrery_hand_init(g_models.c_str());
  const std::vector<uint8_t> frame = orrery::testing::SquareFrame(w, h, w / 3, h / 3, h / 5);
  OrreryHandResult out;
  for (auto _ : state) {
    orrery_hand_detect(0, w, h, frame.data(), &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CallerDetect)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_FrameCopy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) * state.range(1) * 3 / 2;
  const std::vector<uint8_t> frame(size, 16);
  std::vector<uint8_t> copy(size);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), size);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_FrameCopy)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_WorkerFrames(benchmark::State& state) {
  orrery::HandHelper helper;
  helper.Init(g_models);
  const std::vector<uint8_t> frame = orrery::testing::SquareFrame(640, 480, 200, 150, 96);
  glint::hand::HandResult out;
  for (auto _ : state) {
    helper.Detect(0, 640, 480, frame.data(), &out);
    helper.Flush();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkerFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertOnly(benchmark::State& state) {
  const std::vector<uint8_t> frame = orrery::testing::SquareFrame(640, 480, 200, 150, 96);
  std::vector<uint8_t> rgba(640 * 480 * 4);
  const uint8_t* u = frame.data() + 640 * 480;
  for (auto _ : state) {
    libyuv::I420ToABGR(frame.data(), 640, u, 320, u + 640 * 480 / 4, 320, rgba.data(), 640 * 4, 640,
                       480);
    benchmark::DoNotOptimize(rgba.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--models" && i + 1 < argc)
      g_models = argv[++i];
    else
      rest.push_back(argv[i]);
  }
  if (g_models.empty()) {
    std::fprintf(stderr, "usage: bench_orrery --models DIR [benchmark flags]\n");
    return 2;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  orrery_hand_destroy();
  return 0;
}
