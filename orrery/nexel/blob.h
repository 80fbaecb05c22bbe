// Blob: the engine's four-dimensional tensor (num, height, width, channel; channel
// innermost) of int8, int16 or float elements with a fixed-point fraction length. Layers
// own the blobs of their tops and parameters; a top's data is usually a window of the
// network's shared arena, handed in by the memory plan.
#ifndef ORRERY_NEXEL_BLOB_H_
#define ORRERY_NEXEL_BLOB_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace nexel {

// Bytes of zeroed slack past every owned buffer, so vector kernels may touch whole groups
// beyond the last element.
constexpr int32_t kBlobSlack = 128;

// Largest byte size the engine accepts for one blob, one arena or one scratch buffer.
// Descriptions asking for more are refused instead of exhausting memory.
constexpr int64_t kMaxBlobBytes = int64_t{512} << 20;

// A 64-byte (cache-line) aligned block of at least size bytes, or null. The raw block's address is kept
// just below the returned address (a full pointer, so this holds on 64-bit too).
void* AlignedMalloc(size_t size);
void AlignedFree(void* p);

// True when a blob of this shape and element type has a positive byte size that the
// engine accepts (no overflow, at most kMaxBlobBytes).
bool ShapeFits(int64_t num, int64_t height, int64_t width, int64_t channel, int64_t type);

class Blob {
 public:
  Blob() = default;
  explicit Blob(std::string name) : name_(std::move(name)) {}
  ~Blob();
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Sets the shape and type; allocates nothing and leaves data unchanged.
  void SetShape(int32_t num,
                int32_t height,
                int32_t width,
                int32_t channel,
                int32_t type,
                int32_t fl);
  // SetShape, then makes sure the blob owns at least byte size bytes (buffers only grow)
  // and zero-fills byte size + slack bytes. 0, or 1 when the allocation fails.
  int Reshape(int32_t num,
              int32_t height,
              int32_t width,
              int32_t channel,
              int32_t type,
              int32_t fl);
  // A buffer of count x requested type bytes, kept and reused while large enough; null
  // when the allocation fails.
  uint8_t* ConversionBuffer();

  int32_t Num() const { return num_; }
  int32_t Height() const { return height_; }
  int32_t Width() const { return width_; }
  int32_t Channel() const { return channel_; }
  int32_t DataType() const { return type_; }
  int32_t Count() const { return count_; }
  int32_t ByteSize() const { return byte_size_; }
  int32_t Fl() const { return fl_; }
  void SetFl(int32_t fl) { fl_ = fl; }
  bool OwnsData() const { return owns_data_; }
  int32_t Capacity() const { return capacity_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  uint8_t* Data() const { return data_; }
  float* FloatData() const { return reinterpret_cast<float*>(data_); }
  // Points the blob at memory it does not own (an arena window or the scratch buffer).
  // A buffer the blob owned is freed.
  void SetExternalData(uint8_t* data);

  int32_t RequestedType() const { return requested_type_; }
  void SetRequestedType(int32_t type) { requested_type_ = type; }

 private:
  void ReleaseOwned();

  int32_t num_ = 0;
  int32_t height_ = 0;
  int32_t width_ = 0;
  int32_t channel_ = 0;
  int32_t count_ = 0;
  int32_t byte_size_ = 0;
  int32_t type_ = 4;
  int32_t fl_ = 0;
  bool owns_data_ = false;
  int32_t capacity_ = 0;
  std::string name_;
  uint8_t* data_ = nullptr;
  int32_t requested_type_ = 0;
  uint8_t* conversion_ = nullptr;
  int32_t conversion_capacity_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_BLOB_H_
