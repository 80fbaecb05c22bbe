// The test hooks of the engine (vela_loopback.h): injected events, frames pushed as the
// local camera's, and the wait until every event and frame has been delivered.
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {

int LoopbackEngine::Inject(const std::string& name, const std::string& json) {
  EventCall call;
  if (!BuildInjectedEvent(name, json, &call))
    return -2;
  Post(std::move(call));
  return 0;
}

int LoopbackEngine::PushLocalFrame(const velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0 || !ValidFrameSize(frame->width, frame->height) ||
      !frame->yBuffer || !frame->uBuffer || !frame->vBuffer || frame->yStride < frame->width ||
      frame->uStride < frame->width / 2 || frame->vStride < frame->width / 2)
    return -2;
  SlotFrame copy;
  copy.width = frame->width;
  copy.height = frame->height;
  copy.rotation = frame->rotation;
  copy.renderTimeMs = frame->renderTimeMs;
  const int w = frame->width;
  const int h = frame->height;
  // A buffer of an earlier frame: of the same size, it is neither filled nor faulted in.
  copy.data = framePool_.Take();
  copy.data.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* out = copy.data.data();
  for (int row = 0; row < h; ++row, out += w)
    std::memcpy(out, frame->yBuffer + static_cast<size_t>(row) * frame->yStride, w);
  for (const auto& [plane, stride] : {std::make_pair(frame->uBuffer, frame->uStride),
                                      std::make_pair(frame->vBuffer, frame->vStride)}) {
    for (int row = 0; row < h / 2; ++row, out += w / 2)
      std::memcpy(out, plane + static_cast<size_t>(row) * stride, w / 2);
  }
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    pendingLocal_.push_back(std::move(copy));
  }
  // Told once the lock is free, so the frame thread does not wake into a held mutex.
  frameWake_.notify_all();
  return 0;
}

int LoopbackEngine::WaitIdle(int timeoutMs) {
  const int64_t deadline = SteadyMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - SteadyMs();
    if (left < 0 || !events_->WaitIdle(static_cast<int>(left)))
      return -1;
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      if (pendingLocal_.empty() && pendingRemote_.empty() && !frameBusy_ && events_->WaitIdle(0))
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vela
