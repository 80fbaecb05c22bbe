// I420FrameCache: the last video frame of one source (a camera, a stream of the real-time
// engine) as a private copy of its three I420 planes, so that a frame which arrives on a
// capture or engine thread can be turned into script values later on the renderer thread.
// One frame, nothing queued: a new frame overwrites the previous one.
//
// Writer and reader meet through a mutex and a busy mark. Reading protocol: GetFrame; if
// there is a frame, SetBusy(true); read or copy the record; SetBusy(false). While the mark
// is set PutFrame refuses frames (they are dropped), so the reader never sees the planes
// change or move and the writer never waits for a reader.
//
// Frames whose geometry cannot be stored (a negative size or stride, a plane larger than a
// signed 32-bit count of bytes, a missing plane) are refused the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velartc {
struct VideoFrame;  // velartc/vela_records.h
}

// The cached frame. Every number is 32 bits; the record is created zero-filled.
struct I420Frame {
  int32_t tag = 0;  // the producer's frame kind (the engine's frame type), else 0
  int32_t width = 0;
  int32_t height = 0;
  int32_t yStride = 0;
  int32_t uStride = 0;
  int32_t vStride = 0;
  // Owned planes of YSize(), USize() and VSize() bytes.
  std::unique_ptr<uint8_t[]> y;
  std::unique_ptr<uint8_t[]> u;
  std::unique_ptr<uint8_t[]> v;
  int32_t frameValue = 0;  // the producer's value, passed through
  // Two values only the record form of PutFrame sets: the engine frame's rotation and the
  // low 32 bits of its render time.
  int32_t further[2] = {0, 0};
  // The engine frame's whole render time (record form only).
  int64_t renderTimeMs = 0;

  // Chroma planes have half the rows: the product of stride and height is halved (rounded
  // down), not the height.
  size_t YSize() const { return static_cast<size_t>(yStride) * static_cast<size_t>(height); }
  size_t USize() const { return static_cast<size_t>(uStride) * static_cast<size_t>(height) / 2; }
  size_t VSize() const { return static_cast<size_t>(vStride) * static_cast<size_t>(height) / 2; }
};

class I420FrameCache {
 public:
  I420FrameCache();
  ~I420FrameCache();
  I420FrameCache(const I420FrameCache&) = delete;
  I420FrameCache& operator=(const I420FrameCache&) = delete;

  // Copies the three planes (at least YSize/USize/VSize bytes each for the given geometry)
  // and the frame value. False when the cache is busy or the geometry is refused.
  bool PutFrame(const uint8_t* y,
                const uint8_t* u,
                const uint8_t* v,
                int32_t yStride,
                int32_t uStride,
                int32_t vStride,
                int32_t width,
                int32_t height,
                int32_t frameValue);
  // The same from an engine frame: type becomes the tag, rotation and the low 32 bits of
  // the render time the two further values; the frame value is 0. False also for null.
  bool PutFrame(const velartc::VideoFrame* frame);

  // The cached record, or null before the first stored frame. Takes no lock: read it only
  // while holding the busy mark.
  const I420Frame* GetFrame() const { return frame_.get(); }
  void SetBusy(bool busy);

 private:
  struct Source {
    const uint8_t* planes[3];
    int32_t strides[3];
    int32_t width;
    int32_t height;
    int32_t tag;
    int32_t frameValue;
    int32_t further[2];
    int64_t renderTimeMs;
  };
  bool Store(const Source& source);

  std::mutex lock_;
  bool busy_ = false;
  std::unique_ptr<I420Frame> frame_;
};
