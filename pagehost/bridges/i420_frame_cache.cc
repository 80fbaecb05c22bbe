/*
 * Holds one I420 frame, copied from the caller's planes so that it outlives the callback that
 * brought it. Both PutFrame forms pack their arguments into a Source, and Store validates it and
 * copies it under the lock. A reader sets busy to make Store turn new frames away. When Store
 * returns false, the frame held before is unchanged.
 */
#include "pagehost/bridges/i420_frame_cache.h"

#include <cstring>
#include <limits>

#include "velartc/vela_records.h"

namespace {

// Plane sizes must be counts a script array buffer and a 32-bit record can carry.
constexpr int64_t kMaxPlaneBytes = std::numeric_limits<int32_t>::max();

// Whether a plane of |stride| x |height| bytes (halved for chroma) can be stored from |bytes|.
bool PlaneAcceptable(const uint8_t* bytes, int32_t stride, int32_t height, bool chroma) {
  if (stride < 0)
    return false;
  // Multiplied in 64 bits so that large values cannot overflow before the limit is tested. Stride
  // 320 and height 240 give 76800 bytes of luma; a chroma stride of 160 gives 19200. A null plane
  // passes only when its size is 0.
  const int64_t size = static_cast<int64_t>(stride) * height / (chroma ? 2 : 1);
  return size <= kMaxPlaneBytes && (bytes || size == 0);
}

}  // namespace

I420FrameCache::I420FrameCache() = default;
I420FrameCache::~I420FrameCache() = default;

bool I420FrameCache::PutFrame(const uint8_t* y,
                              const uint8_t* u,
                              const uint8_t* v,
                              int32_t yStride,
                              int32_t uStride,
                              int32_t vStride,
                              int32_t width,
                              int32_t height,
                              int32_t frameValue) {
  return Store(
      Source{{y, u, v}, {yStride, uStride, vStride}, width, height, 0, frameValue, {0, 0}, 0});
}

bool I420FrameCache::PutFrame(const velartc::VideoFrame* frame) {
  if (!frame)
    return false;
  // Only the low 32 bits go into the further fields; the full time is stored separately in
  // renderTimeMs.
  const int32_t render_time_low = static_cast<int32_t>(static_cast<uint32_t>(frame->renderTimeMs));
  return Store(Source{{frame->yBuffer, frame->uBuffer, frame->vBuffer},
                      {frame->yStride, frame->uStride, frame->vStride},
                      frame->width,
                      frame->height,
                      frame->type,
                      0,
                      {frame->rotation, render_time_low},
                      frame->renderTimeMs});
}

void I420FrameCache::SetBusy(bool busy) {
  std::lock_guard<std::mutex> hold(lock_);
  busy_ = busy;
}

bool I420FrameCache::Store(const Source& source) {
  if (source.width < 0 || source.height < 0)
    return false;
  for (int i = 0; i < 3; ++i) {
    if (!PlaneAcceptable(source.planes[i], source.strides[i], source.height, i > 0))
      return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (busy_)
    return false;
  if (!frame_)
    frame_ = std::make_unique<I420Frame>();
  I420Frame& f = *frame_;
  // Compared before the fields are overwritten below. A change in size or stride drops all three
  // buffers so that they are allocated anew; otherwise they are reused.
  if (f.width != source.width || f.height != source.height || f.yStride != source.strides[0] ||
      f.uStride != source.strides[1] || f.vStride != source.strides[2]) {
    f.y.reset();
    f.u.reset();
    f.v.reset();
  }
  f.width = source.width;
  f.height = source.height;
  f.yStride = source.strides[0];
  f.uStride = source.strides[1];
  f.vStride = source.strides[2];
  f.tag = source.tag;
  // Computed from the fields just set, so it has to follow them.
  const size_t sizes[3] = {f.YSize(), f.USize(), f.VSize()};
  std::unique_ptr<uint8_t[]>* planes[3] = {&f.y, &f.u, &f.v};
  for (int i = 0; i < 3; ++i) {
    if (!*planes[i])
      *planes[i] = std::make_unique<uint8_t[]>(sizes[i]);
    // An empty plane may have a null source, which must not reach memcpy.
    if (sizes[i])
      std::memcpy(planes[i]->get(), source.planes[i], sizes[i]);
  }
  f.frameValue = source.frameValue;
  f.further[0] = source.further[0];
  f.further[1] = source.further[1];
  f.renderTimeMs = source.renderTimeMs;
  return true;
}
