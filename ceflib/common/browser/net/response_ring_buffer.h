// ResponseRingBuffer: the fixed-size ring that holds one response body between the network
// library and the browser's reads. A write that does not fit stores nothing; a read takes
// what is there, up to the count asked. Not thread-safe: its owner's mutex guards it.
// The byte totals are 64-bit, so bodies past 2 GiB keep exact counts.
#pragma once

#include <cstdint>
#include <memory>

struct ResponseRingBuffer {
  int32_t capacity = 0;
  int32_t used = 0;
  int64_t total_read = 0;
  int64_t total_written = 0;
  int32_t read_position = 0;
  int32_t write_position = 0;
  std::unique_ptr<char[]> data;
  // The most bytes held at once since Init (for tests and benchmarks).
  int32_t peak_used = 0;

  // Allocates |capacity| zero-filled bytes; every count starts at 0.
  void Init(int32_t capacity);
  // Stores |count| bytes after the last ones; false (nothing stored) when they do not fit.
  bool Write(const char* bytes, int32_t count);
  // Moves up to |*count| bytes into |destination| and sets |*count| to how many; with the
  // ring empty nothing happens and |*count| is left as it was.
  void Read(char* destination, int32_t* count);
  int32_t Used() const { return used; }
};
