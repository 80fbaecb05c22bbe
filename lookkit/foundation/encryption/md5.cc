/*
 * Cuts a message that arrives in pieces into fixed-size chunks and reduces it to a digest. The
 * base class buffers and counts, while a subclass supplies the block function and the padding
 * through the core methods. Input goes through feed, and digest sends the padding the same way
 * before it reads the state and resets. MD5 fills in these methods for 64-byte chunks and leaves
 * the arithmetic to its core object.
 */
#include "lookkit/foundation/encryption/md5.h"

#include <algorithm>
#include <cstring>

#include "lookkit/foundation/encryption/encoding.h"
#include "lookkit/foundation/io/streams.h"

namespace tessel::foundation::encryption {

std::string Hash::get_hex() const {
  return encoding::Hex::toLowerHex(bytes_);
}

Hasher::Hasher(int32_t chunkSize, int32_t digestSize)
    : chunkSize_(chunkSize), digestSize_(digestSize), chunk_(static_cast<size_t>(chunkSize)) {}

Hasher& Hasher::update(const Bytes& data, int32_t offset, int32_t count) {
  io::file::checkRange(data.size(), offset, count);
  return update(data.data() + offset, static_cast<size_t>(count));
}

Hasher& Hasher::update(const uint8_t* data, size_t count) {
  feed(data, count);
  // Counted here and not in feed, so that padding never enters the message length.
  totalWritten_ += static_cast<int64_t>(count);
  return *this;
}

void Hasher::feed(const uint8_t* data, size_t count) {
  const size_t chunkSize = static_cast<size_t>(chunkSize_);
  while (count > 0) {
    // Whole chunks straight from the input when nothing is waiting in the chunk.
    if (writtenInChunk_ == 0 && count >= chunkSize) {
      // With 64-byte chunks and an empty buffer, 200 input bytes give three chunks processed in
      // place, and the last 8 are copied to wait.
      const size_t whole = count / chunkSize;
      coreUpdateChunks(data, whole);
      data += whole * chunkSize;
      count -= whole * chunkSize;
      continue;
    }
    const size_t n = std::min(chunkSize - static_cast<size_t>(writtenInChunk_), count);
    std::memcpy(chunk_.data() + writtenInChunk_, data, n);
    writtenInChunk_ += static_cast<int32_t>(n);
    data += n;
    count -= n;
    // A full chunk is processed at once, so between calls the buffer always holds less than one
    // chunk.
    if (writtenInChunk_ == chunkSize_) {
      writtenInChunk_ = 0;
      coreUpdate(chunk_.data());
    }
  }
}

Hash Hasher::digest() {
  Bytes result(static_cast<size_t>(digestSize_));
  // The padding ends on a chunk boundary, so nothing is left waiting when coreDigest reads the
  // state.
  const Bytes pad = corePadding(totalWritten_);
  feed(pad.data(), pad.size());
  coreDigest(result.data());
  coreReset();
  writtenInChunk_ = 0;
  totalWritten_ = 0;
  return Hash(std::move(result));
}

MD5::MD5() : Hasher(64, 16) {
  // Reset here because a virtual call from the base constructor would not reach this class's
  // override.
  coreReset();
}

const HasherFactory& MD5::factory() {
  struct Factory : HasherFactory {
    std::unique_ptr<Hasher> create() const override { return std::make_unique<MD5>(); }
  };
  static const Factory factory;
  return factory;
}

std::string MD5::hexOf(const std::string& text) {
  MD5 md5;
  md5.update(text);
  return md5.digest().get_hex();
}

void MD5::coreReset() {
  core_.Init();
}

// An empty message gets 64 bytes of padding. 55 bytes get 9, just enough for the marker and the
// length, while 56 get 72 because those nine no longer fit in the block.
Bytes MD5::corePadding(int64_t totalWritten) {
  // 0x80, zeros, then the length in bits as 64-bit little-endian, up to a whole block.
  const int64_t length = ((totalWritten + 8) / 64 + 1) * 64 - totalWritten;
  Bytes pad(static_cast<size_t>(length), 0);
  pad[0] = 0x80;
  const uint64_t bits = static_cast<uint64_t>(totalWritten) << 3;
  for (int i = 0; i < 8; ++i)
    pad[pad.size() - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return pad;
}

void MD5::coreUpdate(const uint8_t* chunk) {
  core_.Update(chunk, 64);
}

void MD5::coreUpdateChunks(const uint8_t* chunks, size_t count) {
  core_.Update(chunks, 64 * count);
}

void MD5::coreDigest(uint8_t* out) {
  core_.CopyState(out);
}

}  // namespace tessel::foundation::encryption
