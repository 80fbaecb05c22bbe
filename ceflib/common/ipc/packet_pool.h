// The process-wide pool that every channel frame buffer comes from: payloads being sent,
// queued, received and handed between threads, at both ends of the channel. Buffers are
// kept for reuse in power-of-two size classes, so once the pool has grown the frame path
// makes no general heap allocation. Any thread may use it; its mutex is always the
// innermost lock (taken while a queue lock is held, never the other way round).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipc {

// A buffer of at least |size| bytes, or null when none can be had (size 0 gives null).
void* AllocIpcBuffer(size_t size);
// Gives a buffer back; |size| is the size it was asked for with. Null is ignored.
void FreeIpcBuffer(void* buffer, size_t size);

// One pool buffer with a known length, freed when it goes away. Move-only.
class PacketBlock {
 public:
  PacketBlock() = default;
  // A block of |size| bytes; empty (null data) when the pool has none.
  static PacketBlock Allocate(size_t size);
  // A block holding a copy of |size| bytes at |data| and one zero byte after them, so a
  // text payload can be read as a NUL-terminated string; size() stays |size|.
  static PacketBlock Copy(const void* data, size_t size);
  ~PacketBlock();
  PacketBlock(PacketBlock&& other) noexcept;
  PacketBlock& operator=(PacketBlock&& other) noexcept;
  PacketBlock(const PacketBlock&) = delete;
  PacketBlock& operator=(const PacketBlock&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void Reset();
  // Shortens the visible length; the buffer itself stays as allocated.
  void Shorten(size_t size) {
    if (size < size_)
      size_ = size;
  }

 private:
  PacketBlock(uint8_t* data, size_t size, size_t allocated)
      : data_(data), size_(size), allocated_(allocated) {}

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t allocated_ = 0;
};

}  // namespace ipc
