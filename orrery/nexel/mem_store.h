// MemStore: one per network. Holds the registries through which layers find each other's
// blobs ("<name>_output") and parameters ("<layer>_weight_blob", "<layer>_bias_blob"), the
// shared activation arena and scratch buffer, and the weight-stream mode. Also decodes one
// weight array out of the stream.
//
// Weight stream encodings, chosen by the description's mode line:
//   raw (no mode line, or 'C'): count values of the element size the layer declares.
//   'A': every array starts with a 4-byte header {stored type 1/2/4, signed fl, 2 reserved};
//        int8 and int16 values are decoded to float x 2^-fl, type 4 arrays are raw floats.
//   'B': arrays of element size 2 hold 12-bit values offset by 2047, two values in three
//        bytes (count x 3 / 2 bytes, rounded down); other element sizes are raw.
#ifndef ORRERY_NEXEL_MEM_STORE_H_
#define ORRERY_NEXEL_MEM_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "orrery/nexel/blob.h"

namespace nexel {

// A read position in the weight stream together with the bytes that remain after it.
// Layers never read beyond remaining.
struct WeightCursor {
  const uint8_t* pos = nullptr;
  size_t remaining = 0;
};

// The values of one decoded weight array: where they are and their element type.
struct DecodedWeights {
  const uint8_t* data = nullptr;
  int32_t type = 0;
};

struct AlignedDeleter {
  void operator()(uint8_t* p) const { AlignedFree(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedDeleter>;

class MemStore {
 public:
  MemStore() = default;
  MemStore(const MemStore&) = delete;
  MemStore& operator=(const MemStore&) = delete;

  Blob* FindBlob(const std::string& name) const;
  void RegisterBlob(const std::string& name, Blob* blob) { blobs_[name] = blob; }
  Blob* FindParam(const std::string& name) const;
  void RegisterParam(const std::string& name, Blob* blob) { params_[name] = blob; }

  // Bytes an array of count values takes in the stream at src under the current mode, or
  // -1 when that cannot be told from the bytes that remain (a missing 'A' header, a stored
  // type other than 1, 2 or 4) or the size overflows.
  int64_t WeightBytes(const WeightCursor& src, int64_t count, int32_t elem_size) const;
  // Decodes one array of count values at src. dst is a caller-owned scratch blob that may
  // receive the values. Fails (data null) when the array does not fit in what remains.
  DecodedWeights DecodeWeights(Blob* dst,
                               const WeightCursor& src,
                               int64_t count,
                               int32_t elem_size) const;

  int weight_mode() const { return weight_mode_; }
  void set_weight_mode(int mode) { weight_mode_ = mode; }

  // Scratch space shared by every layer; layers raise the request in their Init.
  void RaiseScratchRequest(int64_t bytes) {
    if (bytes > scratch_request_)
      scratch_request_ = bytes;
  }
  int64_t scratch_request() const { return scratch_request_; }
  int64_t scratch_capacity() const { return scratch_capacity_; }
  // Grows the scratch buffer to the request; false when the allocation fails.
  bool EnsureScratch();
  uint8_t* scratch() const { return scratch_.get(); }

  // Makes the arena at least bytes long (plus alignment slack), zero-filled and 16-byte
  // aligned; false when the allocation fails.
  bool PrepareArena(int64_t bytes);
  uint8_t* arena_base() const { return arena_.get() ? arena_.get() + arena_offset_ : nullptr; }
  int64_t arena_capacity() const { return arena_capacity_; }

 private:
  std::map<std::string, Blob*> params_;
  AlignedBuffer scratch_;
  int64_t scratch_request_ = 0;
  int64_t scratch_capacity_ = 0;
  AlignedBuffer arena_;
  int64_t arena_request_ = 0;
  int64_t arena_offset_ = 0;
  int64_t arena_capacity_ = 0;
  std::map<std::string, Blob*> blobs_;
  int weight_mode_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_MEM_STORE_H_
