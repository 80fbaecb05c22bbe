// StagingBuffer: the byte queue between libcurl's write callback and the caller's reads of
// one request. One ring of memory: appends copy in after the last byte, takes copy out from
// the first, so each body byte is copied once in and once out. It grows only when an append
// does not fit (libcurl may hand over a chunk larger than usual after a pause). Not
// thread-safe: the request's body mutex guards it.
#pragma once

#include <cstddef>
#include <vector>

namespace cronetkit {

class StagingBuffer {
 public:
  explicit StagingBuffer(size_t capacity);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Stores |count| bytes after the last ones, growing the ring when they do not fit.
  void Append(const char* data, size_t count);
  // Moves up to |max| bytes from the front into |out|; returns how many.
  size_t Take(char* out, size_t max);

 private:
  void Grow(size_t needed);

  std::vector<char> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace cronetkit
