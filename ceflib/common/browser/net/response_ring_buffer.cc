/*
 * Copies bytes through a circular array, where used tells a full ring from an empty one when both
 * positions are equal.
 */
#include "ceflib/common/browser/net/response_ring_buffer.h"

#include <algorithm>
#include <cstring>

void ResponseRingBuffer::Init(int32_t new_capacity) {
  capacity = new_capacity > 0 ? new_capacity : 0;
  data.reset(new char[static_cast<size_t>(capacity)]());
  used = 0;
  total_read = 0;
  total_written = 0;
  read_position = 0;
  write_position = 0;
  peak_used = 0;
}

bool ResponseRingBuffer::Write(const char* bytes, int32_t count) {
  // The sum is 64-bit so that a large count cannot overflow past the check.
  if (count < 0 || static_cast<int64_t>(used) + count > capacity)
    return false;
  // With capacity 10, position 8 and count 5, two bytes go to 8 and 9, three wrap to 0 to 2, and
  // the position becomes 3.
  const int32_t first = std::min(count, capacity - write_position);
  memcpy(data.get() + write_position, bytes, static_cast<size_t>(first));
  memcpy(data.get(), bytes + first, static_cast<size_t>(count - first));
  write_position = capacity > 0 ? (write_position + count) % capacity : 0;
  used += count;
  total_written += count;
  peak_used = std::max(peak_used, used);
  return true;
}

void ResponseRingBuffer::Read(char* destination, int32_t* count) {
  if (used == 0 || *count <= 0)
    return;
  const int32_t n = std::min(*count, used);
  const int32_t first = std::min(n, capacity - read_position);
  memcpy(destination, data.get() + read_position, static_cast<size_t>(first));
  memcpy(destination + first, data.get(), static_cast<size_t>(n - first));
  // A used count above 0 implies a capacity above 0, so this modulo needs no guard.
  read_position = (read_position + n) % capacity;
  used -= n;
  total_read += n;
  *count = n;
}
