// Streaming message digests: a Hasher is fed bytes in pieces of any size and completes the
// message once. MD5 (RFC 1321) checks downloaded files against the digests the service
// sends and keys the string cipher; its users compare the lower-case hex form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/girder/md5_hasher.h"

namespace tessel::foundation::encryption {

using Bytes = std::vector<uint8_t>;

class Hash {
 public:
  explicit Hash(Bytes bytes) : bytes_(std::move(bytes)) {}
  const Bytes& get_bytes() const { return bytes_; }
  // Two lower-case hex digits per byte, high nibble first.
  std::string get_hex() const;

 private:
  Bytes bytes_;
};

class Hasher {
 public:
  virtual ~Hasher() = default;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // Feeds data[offset, offset + count); a range outside data raises the index error.
  Hasher& update(const Bytes& data, int32_t offset, int32_t count);
  Hasher& update(const uint8_t* data, size_t count);
  Hasher& update(const std::string& text) {
    return update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Completes the message and returns its digest; the hasher then starts a new message.
  Hash digest();

  int32_t get_chunkSize() const { return chunkSize_; }
  int32_t get_digestSize() const { return digestSize_; }

 protected:
  Hasher(int32_t chunkSize, int32_t digestSize);

  virtual void coreReset() = 0;
  // The bytes that complete a message of `totalWritten` bytes into whole chunks.
  virtual Bytes corePadding(int64_t totalWritten) = 0;
  virtual void coreUpdate(const uint8_t* chunk) = 0;
  // Several whole chunks in a row; one call instead of one per chunk.
  virtual void coreUpdateChunks(const uint8_t* chunks, size_t count) {
    for (size_t i = 0; i < count; ++i)
      coreUpdate(chunks + i * static_cast<size_t>(chunkSize_));
  }
  virtual void coreDigest(uint8_t* out) = 0;

 private:
  void feed(const uint8_t* data, size_t count);

  const int32_t chunkSize_;
  const int32_t digestSize_;
  Bytes chunk_;
  int32_t writtenInChunk_ = 0;
  int64_t totalWritten_ = 0;
};

class HasherFactory {
 public:
  virtual ~HasherFactory() = default;
  virtual std::unique_ptr<Hasher> create() const = 0;
};

class MD5 : public Hasher {
 public:
  MD5();
  static const HasherFactory& factory();
  // The lower-case hex digest of a whole text, in one call.
  static std::string hexOf(const std::string& text);

 protected:
  void coreReset() override;
  Bytes corePadding(int64_t totalWritten) override;
  void coreUpdate(const uint8_t* chunk) override;
  void coreUpdateChunks(const uint8_t* chunks, size_t count) override;
  void coreDigest(uint8_t* out) override;

 private:
  Md5Hasher core_;  // the block function; this class feeds it whole blocks and padding
};

}  // namespace tessel::foundation::encryption
