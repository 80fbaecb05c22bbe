// Model files of the hand SDK. File layout (little-endian, no padding):
//   u32 resource type (only 1, "MultiNet", is accepted here)
//   the version text, exactly as many bytes as the expected model name, no terminator
//   per network: u32 length L (nonzero), then L bytes of weight stream
// The network count is not stored; the loader is told it. Trailing bytes are ignored.
// MultiNetRes keeps one owned byte block per network; the SDK hands block i to the engine
// as network i's weights and keeps the resource alive meanwhile.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_MULTI_NET_RES_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_MULTI_NET_RES_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace glint {

// 0 "BaseNetRes", 1 "MultiNet", 11 "Face3dmm", otherwise "unkown_res_type".
std::string ResTypeName(int type);

class BaseNetRes {
 public:
  virtual int ResourceType() = 0;
  // The network blocks from an open file, positioned after the version text.
  virtual int ReadNets(FILE* file) = 0;
  // The network blocks from a buffer laid out as a file's network part.
  virtual int ParseNets(const uint8_t* buffer, size_t size) = 0;
  // The network part (lengths and blocks) back to an open file.
  virtual int WriteNets(FILE* file) = 0;

 protected:
  ~BaseNetRes() = default;
};

class MultiNetRes : public BaseNetRes {
 public:
  MultiNetRes() = default;
  MultiNetRes(const MultiNetRes&) = delete;
  MultiNetRes& operator=(const MultiNetRes&) = delete;

  int ResourceType() override { return 1; }
  int ReadNets(FILE* file) override;
  int ParseNets(const uint8_t* buffer, size_t size) override;
  int WriteNets(FILE* file) override;
  virtual ~MultiNetRes();

  // Releases any content and prepares count empty networks; -103 on allocation failure.
  int Init(int32_t count);
  // Reads a whole model file whose version text must equal |version|.
  int LoadFile(const char* path, const char* version);
  void Release();

  int32_t count() const { return count_; }
  const uint8_t* net_data(int32_t i) const { return net_data_[i]; }
  int32_t net_size(int32_t i) const { return net_sizes_[i]; }
  const char* version() const { return version_; }

 private:
  // Replaces block i with |size| fresh bytes; false when they cannot be allocated.
  bool AllocateBlock(int32_t i, uint32_t size);

  char version_[256] = {};
  int32_t count_ = 0;
  uint8_t** net_data_ = nullptr;
  int32_t* net_sizes_ = nullptr;
};

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_MULTI_NET_RES_H_
