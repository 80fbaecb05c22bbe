/*
 * Keeps the spares as a stack under a mutex, so Take returns the buffer given back last.
 */
#include "platform/velaengine/src/frame_buffer_pool.h"

#include <utility>

namespace vela {

std::vector<uint8_t> FrameBufferPool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spares_.empty())
    return {};
  std::vector<uint8_t> buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

void FrameBufferPool::Give(std::vector<uint8_t>&& buffer) {
  // A buffer without memory would take up a spare slot and save no allocation.
  if (buffer.capacity() == 0)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spares_.size() < kMaxSpares)
    spares_.push_back(std::move(buffer));
}

}  // namespace vela
