// Spare frame buffers of one engine, so that frames which keep coming at the same size
// reuse memory already touched instead of each taking fresh pages from the allocator (a
// 640x360 frame is 340 KB: a fresh buffer costs a zero fill and a page fault per page,
// more than the frame's copy itself). Used by the caller pushing frames, the poll thread
// and the frame thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vela {

class FrameBufferPool {
 public:
  // Spare buffers kept at most; more given back are freed.
  static constexpr size_t kMaxSpares = 4;

  // A spare buffer (its contents and size are what it last held), or an empty one.
  std::vector<uint8_t> Take();
  // Keeps |buffer| for a later Take, unless enough are kept already.
  void Give(std::vector<uint8_t>&& buffer);

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> spares_;
};

}  // namespace vela
