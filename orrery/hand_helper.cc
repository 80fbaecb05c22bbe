#include "orrery/hand_helper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <libyuv/convert_argb.h>

#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"
#include "orrery/Glint/modules/private_utils/src/hand_nets.h"

namespace orrery {
namespace {

using glint::hand::HandResult;

// Frame sides above this are refused: far beyond any camera, and it keeps the byte counts
// well inside 32 bits.
constexpr int kMaxSide = 8192;
// Stages the worker asks for: detection, box regression and gesture.
constexpr int kDetectFlags = 7;

// Task kinds that first touch static objects of the engine and of OpenCV.
constexpr int kLoadTask = 0;
constexpr int kDetectTask = 1;

std::atomic<HandHelper*> g_exit_helper{nullptr};

struct ModelFile {
  int type;
  const char* name;
};
const ModelFile kModelFiles[] = {
    {glint::hand::kHandModelTypeDetect, "/vx_hand_det_v7.0.model"},
    {glint::hand::kHandModelTypeBoxReg, "/vx_hand_box_reg_v8.0.model"},
    {glint::hand::kHandModelTypeGesture, "/vx_hand_gesture_v8.0.model"},
};

}  // namespace

HandHelper::HandHelper() : worker_(new WorkerLoop("hand_helper_loop", 1)) {
  std::lock_guard<std::mutex> lock(result_lock_);
  result_.reset(new HandResult);
  std::memset(result_.get(), 0, sizeof(HandResult));
}

HandHelper::~HandHelper() {
  worker_.reset();
  ReleaseModels();
}

int HandHelper::Init(const std::string& model_folder) {
  worker_->Post([this, model_folder] { LoadModels(model_folder); }, WorkerLoop::kPostDirect);
  return 0;
}

int HandHelper::Detect(int /*reserved*/,
                       int width,
                       int height,
                       const uint8_t* i420,
                       HandResult* out) {
  // I420 needs even sides: the chroma planes hold (width / 2) x (height / 2) samples.
  const bool usable = i420 && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
                      width % 2 == 0 && height % 2 == 0;
  if (usable) {
    const uint32_t needed = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3 / 2;
    std::lock_guard<std::mutex> lock(slot_lock_);
    if (frame_size_ != needed) {
      frame_.reset(new uint8_t[needed]);
      frame_size_ = needed;
    }
    std::memcpy(frame_.get(), i420, needed);
    frame_width_ = width;
    frame_height_ = height;
    frame_waiting_ = true;
    if (!task_queued_) {
      task_queued_ = true;
      worker_->Post([this] { RunDetect(); }, WorkerLoop::kPostDirect);
    }
  }
  if (out) {
    std::lock_guard<std::mutex> lock(result_lock_);
    std::memcpy(out, result_.get(), sizeof(HandResult));
  }
  return 0;
}

void HandHelper::Destroy() {
  worker_->Post([this] { ReleaseModels(); }, WorkerLoop::kPostDirect);
}

void HandHelper::StopWorkerAtExit() {
  // The model table is built here, before the stop is registered, so it is destroyed after
  // the stop ran: a process that ends during the first load would otherwise destroy the
  // table the load built while the load still reads it.
  glint::HandModels();
  g_exit_helper.store(this);
  stop_at_exit_.store(true);
  std::atexit(&HandHelper::StopProcessWorker);
}

void HandHelper::StopProcessWorker() {
  HandHelper* helper = g_exit_helper.load();
  if (helper)
    helper->worker_->Stop();
}

void HandHelper::RegisterExitStop(int kind) {
  if (!stop_at_exit_.load() || exit_stop_registered_[kind])
    return;
  exit_stop_registered_[kind] = true;
  std::atexit(&HandHelper::StopProcessWorker);
}

void HandHelper::Flush() {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  worker_->Post([&done] { done.set_value(); }, WorkerLoop::kPostDirect);
  finished.wait();
}

uint32_t HandHelper::frame_size() {
  std::lock_guard<std::mutex> lock(slot_lock_);
  return frame_size_;
}

const uint8_t* HandHelper::frame_buffer() {
  std::lock_guard<std::mutex> lock(slot_lock_);
  return frame_.get();
}

void HandHelper::LoadModels(const std::string& folder) {
  if (loaded_)
    return;
  glint::hand::HS_CreateHandle(&handle_, 0);
  if (handle_) {
    int code = 0;
    for (const ModelFile& file : kModelFiles)
      code = glint::hand::HS_SetModel(handle_, file.type, (folder + file.name).c_str());
    std::printf("%d\n", code);
    std::fflush(stdout);
  }
  loaded_ = true;
  RegisterExitStop(kLoadTask);
}

void HandHelper::RunDetect() {
  int width = 0, height = 0;
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    task_queued_ = false;
    if (!frame_waiting_)
      return;
    frame_waiting_ = false;
    width = frame_width_;
    height = frame_height_;
    work_frame_.assign(frame_.get(), frame_.get() + frame_size_);
  }
  if (!handle_)
    return;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* y = work_frame_.data();
  const uint8_t* u = y + pixels;
  const uint8_t* v = u + pixels / 4;
  rgba_.resize(pixels * 4);
  libyuv::I420ToABGR(y, width, u, width / 2, v, width / 2, rgba_.data(), width * 4, width, height);
  HandResult local;
  std::memset(&local, 0, sizeof(local));
  // After a failure the zeroed record (no hands) is what callers see.
  glint::hand::HS_DoPredict(handle_, rgba_.data(), 0, width, height, width * 4, 0, kDetectFlags, 0,
                            &local, 0);
  {
    std::lock_guard<std::mutex> lock(result_lock_);
    std::memcpy(result_.get(), &local, sizeof(HandResult));
  }
  RegisterExitStop(kDetectTask);
}

void HandHelper::ReleaseModels() {
  if (handle_) {
    glint::hand::HS_ReleaseHandle(handle_);
    handle_ = nullptr;
  }
  loaded_ = false;
}

}  // namespace orrery
