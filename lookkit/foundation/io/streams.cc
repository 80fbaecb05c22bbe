/*
 * Moves bytes between C library files and memory. Streams and writers hold a shared FileHandle,
 * which clears its pointer as it closes, so whichever object closes first ends the file for the
 * others: their later writes are dropped and their reads return -1. On the output side a failure
 * of the file raises IOException, while reads signal the end by returning 0 or -1. The in-memory
 * sink has no file and grows its storage as needed.
 */
#include "lookkit/foundation/io/streams.h"

#include <cstring>
#include <limits>
#include <string>

#include "lookkit/foundation/errors.h"

namespace tessel::foundation::io::file {

bool FileHandle::close() {
  if (!file_)
    return true;
  // The member is cleared before fclose because even a failed fclose leaves the FILE unusable;
  // neither a second call nor the destructor may touch it again.
  FILE* file = file_;
  file_ = nullptr;
  return std::fclose(file) == 0;
}

void FileHandle::useBuffer(size_t size) {
  if (!file_)
    return;
  // glibc takes a size only together with a buffer; without one it keeps its default.
  buffer_ = std::make_unique<char[]>(size);
  std::setvbuf(file_, buffer_.get(), _IOFBF, size);
}

void checkRange(size_t size, int32_t offset, int32_t length) {
  // Negative values are ruled out first, since the casts would turn them into huge sizes. With
  // size 8, offset 6 and length 2 pass, as do offset 8 and length 0, but offset 6 and length 3
  // raise.
  if (offset < 0 || length < 0 || static_cast<size_t>(offset) > size ||
      static_cast<size_t>(offset) + static_cast<size_t>(length) > size) {
    throw IndexOutOfBoundsException("offset " + std::to_string(offset) + ", length " +
                                    std::to_string(length) + ", size " + std::to_string(size));
  }
}

FileInputStream::FileInputStream(std::shared_ptr<FileHandle> file, int64_t fileLength)
    : file_(std::move(file)), fileLength_(fileLength) {}

bool FileInputStream::available() {
  // feof turns true only after a read has run into the end, so a file whose bytes are all consumed
  // can still count as available.
  return file_ && file_->get() && !std::feof(file_->get());
}

void FileInputStream::close() {
  if (file_)
    file_->close();
}

int32_t FileInputStream::read(Bytes& buffer, int32_t offset, int32_t length) {
  checkRange(buffer.size(), offset, length);
  if (!file_ || !file_->get())
    return -1;
  if (fileLength_ == 0) {
    std::puts("file length is 0!");
    return -1;
  }
  if (!available())
    return -1;
  int64_t want = length;
  // Trims the request to the length given at construction: with fileLength_ 10 and currentOffset_
  // 8, a length of 4 becomes 2. The next call then wants 0 bytes and returns 0, and bytes appended
  // to the file since are not read.
  if (currentOffset_ + length >= fileLength_) {
    want = fileLength_ - currentOffset_;
    if (want < 0)
      return -1;
  }
  if (want == 0)
    return 0;
  // Only the bytes really read count: a file that shrank since it was opened gives fewer
  // (and, when none are left, the end).
  const size_t got = std::fread(buffer.data() + offset, 1, static_cast<size_t>(want), file_->get());
  if (got == 0)
    return -1;
  currentOffset_ += static_cast<int64_t>(got);
  return static_cast<int32_t>(got);
}

void FileOutputStream::flush() {
  if (filePointer_ && filePointer_->get() && std::fflush(filePointer_->get()) != 0)
    throw IOException(std::string("flush failed: ") + std::strerror(errno));
}

void FileOutputStream::write(const Bytes& buffer, int32_t offset, int32_t length) {
  checkRange(buffer.size(), offset, length);
  if (!filePointer_ || !filePointer_->get() || length == 0)
    return;
  if (std::fwrite(buffer.data() + offset, 1, static_cast<size_t>(length), filePointer_->get()) !=
      static_cast<size_t>(length)) {
    throw IOException(std::string("write failed: ") + std::strerror(errno));
  }
}

void FileOutputStream::close() {
  // The handle is empty after the first attempt even if that failed, so a repeated close raises
  // nothing.
  if (filePointer_ && filePointer_->get() && !filePointer_->close())
    throw IOException(std::string("close failed: ") + std::strerror(errno));
}

void TotalLengthOutputStream::write(const Bytes& buffer, int32_t offset, int32_t length) {
  wrapped_->write(buffer, offset, length);
  // Added after the wrapped stream returns, so a write that throws is not counted.
  totalLength_ += length;
}

ByteArrayOutputStream::ByteArrayOutputStream(int32_t initialSize) {
  if (initialSize < 0)
    throw IllegalArgumentException("Negative initial size: " + std::to_string(initialSize));
  storage_.resize(static_cast<size_t>(initialSize));
}

void ByteArrayOutputStream::write(const Bytes& bytes, int32_t offset, int32_t length) {
  write(bytes.data(), bytes.size(), offset, length);
}

void ByteArrayOutputStream::write(const uint8_t* bytes,
                                  size_t size,
                                  int32_t offset,
                                  int32_t length) {
  if (offset < 0 || static_cast<size_t>(offset) > size || length < 0 ||
      static_cast<size_t>(offset) + static_cast<size_t>(length) > size) {
    throw IndexOutOfBoundsException();
  }
  ensureCapacity(length);
  // An empty source may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (length > 0)
    std::memcpy(storage_.data() + count_, bytes + offset, static_cast<size_t>(length));
  count_ += length;
}

void ByteArrayOutputStream::ensureCapacity(int32_t length) {
  int32_t needed;
  if (__builtin_add_overflow(count_, length, &needed))
    throw IllegalStateException("out of memory!");
  const int64_t old = static_cast<int64_t>(storage_.size());
  if (needed <= old)
    return;
  // Computed in 64 bits so that doubling cannot overflow. With 32 bytes of storage and 30 used,
  // writing 10 needs 40 and gives 64; writing 100 needs 130, more than the doubled 64, and gives
  // 130.
  int64_t size = old * 2;
  if (size < needed)
    size = needed;
  // Doubling stops at kMaxArraySize; only a need beyond that goes up to the int32_t maximum.
  if (size > kMaxArraySize)
    size = needed <= kMaxArraySize ? kMaxArraySize : std::numeric_limits<int32_t>::max();
  storage_.resize(static_cast<size_t>(size));
}

void ZvFileWriter::write(const std::string& text) {
  if (!filePointer_ || !filePointer_->get() || text.empty())
    return;
  // fwrite may only fill the C library's buffer, so a disk error can also surface later, in
  // close().
  if (std::fwrite(text.data(), 1, text.size(), filePointer_->get()) != text.size())
    throw IOException(std::string("write failed: ") + std::strerror(errno));
}

void ZvFileWriter::close() {
  if (filePointer_ && filePointer_->get() && !filePointer_->close())
    throw IOException(std::string("close failed: ") + std::strerror(errno));
}

}  // namespace tessel::foundation::io::file
