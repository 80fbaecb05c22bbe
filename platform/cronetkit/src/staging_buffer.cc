/*
 * Keeps bytes in a ring that wraps from the end of its memory to the start, so appends and takes
 * copy in up to two pieces.
 */
#include "staging_buffer.h"

#include <algorithm>
#include <cstring>

namespace cronetkit {

StagingBuffer::StagingBuffer(size_t capacity) : ring_(std::max<size_t>(capacity, 1)) {}

void StagingBuffer::Append(const char* data, size_t count) {
  if (size_ + count > ring_.size())
    Grow(size_ + count);
  const size_t cap = ring_.size();
  const size_t tail = (head_ + size_) % cap;
  // With capacity 8, head 6 and size 1, three bytes start at 7: one goes there, two wrap to 0.
  const size_t first = std::min(count, cap - tail);
  memcpy(ring_.data() + tail, data, first);
  memcpy(ring_.data(), data + first, count - first);
  size_ += count;
}

size_t StagingBuffer::Take(char* out, size_t max) {
  const size_t n = std::min(max, size_);
  const size_t cap = ring_.size();
  const size_t first = std::min(n, cap - head_);
  memcpy(out, ring_.data() + head_, first);
  memcpy(out + first, ring_.data(), n - first);
  head_ = (head_ + n) % cap;
  size_ -= n;
  if (size_ == 0)
    head_ = 0;
  return n;
}

void StagingBuffer::Grow(size_t needed) {
  std::vector<char> bigger(std::max(needed, ring_.size() * 2));
  // Take empties the ring, so the count is saved first and restored below.
  const size_t held = size_;
  Take(bigger.data(), held);
  ring_.swap(bigger);
  head_ = 0;
  size_ = held;
}

}  // namespace cronetkit
