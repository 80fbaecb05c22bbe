/*
 * Paints the test pattern and delivers it from a capture thread. The body given to DeviceThread
 * allocates its planes once, then repaints them and passes their pointers through the gate for as
 * long as the pacer lets it go on. The next frame overwrites the same planes, so a callback must
 * copy what it wants to keep.
 */
#include "platform/tarn/src/fake_camera.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/tarn/src/pacer.h"

namespace tarn {
namespace {

constexpr int kMaxSide = 4096;
constexpr int kMaxFps = 120;

struct Planes {
  int width, height, chroma_width, chroma_height;
  int stride_y, stride_uv;
  std::vector<uint8_t> y, u, v;
  std::vector<uint8_t> ramp;  // 0, 1, ..., 255, 0, 1, ...

  Planes(int w, int h)
      : width(w),
        height(h),
        chroma_width((w + 1) / 2),
        chroma_height((h + 1) / 2),
        stride_y(StrideFor(w)),
        stride_uv(StrideFor(chroma_width)),
        y(static_cast<size_t>(stride_y) * h, 0),
        u(static_cast<size_t>(stride_uv) * chroma_height, 0),
        v(static_cast<size_t>(stride_uv) * chroma_height, 0),
        ramp(static_cast<size_t>(w) + 512) {
    // The extra 512 bytes cover the furthest read: Paint starts at most 255 + 255 = 510 bytes in
    // and copies w bytes.
    for (size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = static_cast<uint8_t>(i);
  }

  // Each row is a run of consecutive byte values, copied out of one long ramp.
  void Paint(uint32_t n) {
    // Frame 300 starts at ramp[44], and its row 2 at ramp[46], which matches (0 + 2 + 300) mod 256
    // = 46.
    const uint8_t* from = ramp.data() + (n & 0xff);
    for (int row = 0; row < height; ++row)
      std::memcpy(&y[static_cast<size_t>(row) * stride_y], from + (row & 0xff), width);
    for (int row = 0; row < chroma_height; ++row) {
      std::memcpy(&u[static_cast<size_t>(row) * stride_uv], from, chroma_width);
      std::memset(&v[static_cast<size_t>(row) * stride_uv], static_cast<uint8_t>(row + n),
                  chroma_width);
    }
  }
};

}  // namespace

int StrideFor(int width) {
  // A width of 100 gives 115 / 16 = 7 in whole numbers, so 112; 112 itself stays 112.
  return (width + 15) / 16 * 16;
}

bool FakeCamera::ValidFormat(int width, int height, int fps) {
  return width > 0 && width <= kMaxSide && height > 0 && height <= kMaxSide && fps > 0 &&
         fps <= kMaxFps;
}

void FakeCamera::Start(int width, int height, int fps) {
  // The body captures the gate rather than this object, so a capture thread left to finish by
  // itself does not touch the FakeCamera.
  CallbackGate* gate = &gate_;
  thread_.Start("tarn-camera", [gate, width, height, fps](StopSignal& stop) {
    Planes planes(width, height);
    Pacer pacer(std::chrono::nanoseconds(1000000000LL / fps));
    for (uint32_t n = 0; pacer.Next(stop); ++n) {
      planes.Paint(n);
      gate->Invoke([&](IDeviceManagerCallback& cb) {
        cb.OnVideoFrame(0, planes.y.data(), planes.u.data(), planes.v.data(), planes.stride_y,
                        planes.stride_uv, planes.stride_uv, width, height, static_cast<int32_t>(n));
      });
    }
  });
}

bool FakeCamera::Stop() {
  return thread_.Stop();
}

}  // namespace tarn
