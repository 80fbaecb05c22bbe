// Md5Hasher: MD5 digests (RFC 1321) of byte blocks or a whole input stream, as raw bytes or
// lower-case hex. Used to check downloaded files against the digests the service sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

class Md5Hasher {
 public:
  Md5Hasher();

  void Init();
  void Update(const void* bytes, size_t length);
  // Reads the stream to its end in pieces of up to 1024 bytes; a stream already failed
  // is left alone. File streams are closed afterwards.
  void Update(std::istream& stream);
  // Finishes the hash on first use; later calls return the same 16 bytes.
  const uint8_t* Digest();
  std::string HexDigest();
  // The chaining state as 16 little-endian bytes, without finishing the message: for
  // callers that feed whole 64-byte blocks and their own padding.
  void CopyState(uint8_t out[16]) const;

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint32_t count_[2];  // bits hashed, low word first
  uint8_t buffer_[64];
  uint8_t digest_[16];
  bool finalized_;
};
