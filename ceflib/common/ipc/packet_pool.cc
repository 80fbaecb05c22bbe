#include "ceflib/common/ipc/packet_pool.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace ipc {
namespace {

// Classes 2^6 (64 bytes) .. 2^25 (32 MiB); larger requests go to the heap directly.
constexpr int kMinClassBits = 6;
constexpr int kMaxClassBits = 25;
// Free buffers kept per class: enough for the frames in flight at both ends of a few
// channels, without holding on to a burst's worth of memory for ever.
constexpr size_t kKeptPerClass = 16;

int ClassOf(size_t size) {
  int bits = kMinClassBits;
  while ((size_t{1} << bits) < size && bits <= kMaxClassBits)
    ++bits;
  return bits;
}

class Pool {
 public:
  void* Take(size_t size) {
    int cls = ClassOf(size);
    if (cls > kMaxClassBits)
      return ::operator new(size, std::nothrow);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<void*>& list = free_[cls];
      if (!list.empty()) {
        void* buffer = list.back();
        list.pop_back();
        return buffer;
      }
    }
    return ::operator new (size_t{1} << cls, std::nothrow);
  }

  void Give(void* buffer, size_t size) {
    int cls = ClassOf(size);
    if (cls <= kMaxClassBits) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<void*>& list = free_[cls];
      if (list.size() < kKeptPerClass) {
        list.push_back(buffer);
        return;
      }
    }
    ::operator delete(buffer);
  }

 private:
  std::mutex mutex_;
  std::vector<void*> free_[kMaxClassBits + 1];
};

Pool& ThePool() {
  // Never destroyed: frames may still be freed by threads that outlive static destruction.
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace

void* AllocIpcBuffer(size_t size) {
  if (size == 0)
    return nullptr;
  return ThePool().Take(size);
}

void FreeIpcBuffer(void* buffer, size_t size) {
  if (buffer)
    ThePool().Give(buffer, size);
}

PacketBlock PacketBlock::Allocate(size_t size) {
  auto* data = static_cast<uint8_t*>(AllocIpcBuffer(size));
  return data ? PacketBlock(data, size, size) : PacketBlock();
}

PacketBlock PacketBlock::Copy(const void* data, size_t size) {
  auto* copy = static_cast<uint8_t*>(AllocIpcBuffer(size + 1));
  if (!copy)
    return PacketBlock();
  if (size)
    std::memcpy(copy, data, size);
  copy[size] = 0;
  return PacketBlock(copy, size, size + 1);
}

PacketBlock::~PacketBlock() {
  Reset();
}

PacketBlock::PacketBlock(PacketBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), allocated_(other.allocated_) {
  other.data_ = nullptr;
  other.size_ = other.allocated_ = 0;
}

PacketBlock& PacketBlock::operator=(PacketBlock&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = other.data_;
    size_ = other.size_;
    allocated_ = other.allocated_;
    other.data_ = nullptr;
    other.size_ = other.allocated_ = 0;
  }
  return *this;
}

void PacketBlock::Reset() {
  FreeIpcBuffer(data_, allocated_);
  data_ = nullptr;
  size_ = allocated_ = 0;
}

}  // namespace ipc
