// Byte streams over the C library's buffered files, a growable in-memory byte sink and text
// writers. A stream belongs to the one thread that opened it. A writer built over an output
// stream shares its open file: closing either closes it for both, once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tessel::foundation::io::file {

using Bytes = std::vector<uint8_t>;

enum class ContentEncoding { Utf8, Ascii, Base64 };

class ZvCloseable {
 public:
  virtual ~ZvCloseable() = default;
  virtual void close() = 0;
};

// One open C library file, shared by the stream and writer objects built on it.
class FileHandle {
 public:
  explicit FileHandle(FILE* file) : file_(file) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FILE* get() const { return file_; }
  // Closes the file once; false when the C library reported a failure.
  bool close();
  // Gives the file a write buffer of `size` bytes, owned here; before the first write.
  void useBuffer(size_t size);

 private:
  FILE* file_;
  std::unique_ptr<char[]> buffer_;  // outlives file_: released after close()
};

// Raises the index error when [offset, offset + length) does not lie inside a buffer of
// `size` bytes.
void checkRange(size_t size, int32_t offset, int32_t length);

class FileInputStream : public ZvCloseable {
 public:
  FileInputStream() = default;
  FileInputStream(std::shared_ptr<FileHandle> file, int64_t fileLength);

  // True while there is a file and its end has not been reached.
  virtual bool available();
  void close() override;
  // Reads up to `length` bytes into buffer[offset...]; the count read, 0 once every byte
  // measured at open was consumed, -1 without a file, for an empty file, or when the file
  // ended early.
  virtual int32_t read(Bytes& buffer, int32_t offset, int32_t length);

  int64_t get_fileLength() const { return fileLength_; }
  int64_t get_currentOffset() const { return currentOffset_; }
  void set_currentOffset(int64_t offset) { currentOffset_ = offset; }

 private:
  std::shared_ptr<FileHandle> file_;
  int64_t fileLength_ = 0;
  int64_t currentOffset_ = 0;
};

class FileOutputStream : public ZvCloseable {
 public:
  FileOutputStream() = default;
  explicit FileOutputStream(std::shared_ptr<FileHandle> file) : filePointer_(std::move(file)) {}

  // Failures of the file (a short write, a failed flush) raise IOException, so that a
  // caller never takes a lost write for a good one.
  virtual void flush();
  virtual void write(const Bytes& buffer, int32_t offset, int32_t length);
  void close() override;

  void write(const Bytes& buffer) { write(buffer, 0, static_cast<int32_t>(buffer.size())); }
  const std::shared_ptr<FileHandle>& get_filePointer() const { return filePointer_; }
  void set_filePointer(std::shared_ptr<FileHandle> file) { filePointer_ = std::move(file); }

 private:
  std::shared_ptr<FileHandle> filePointer_;
};

// Counts the bytes written through it to the stream it wraps.
class TotalLengthOutputStream : public FileOutputStream {
 public:
  explicit TotalLengthOutputStream(std::shared_ptr<FileOutputStream> wrapped)
      : wrapped_(std::move(wrapped)) {}
  void flush() override { wrapped_->flush(); }
  void write(const Bytes& buffer, int32_t offset, int32_t length) override;
  void close() override { wrapped_->close(); }
  int64_t get_totalLength() const { return totalLength_; }

 private:
  int64_t totalLength_ = 0;
  std::shared_ptr<FileOutputStream> wrapped_;
};

class ByteArrayOutputStream {
 public:
  static constexpr int32_t kMaxArraySize = 2147483639;

  explicit ByteArrayOutputStream(int32_t initialSize = 32);
  virtual ~ByteArrayOutputStream() = default;

  void write(const Bytes& bytes, int32_t offset, int32_t length);
  void write(const uint8_t* bytes, size_t size, int32_t offset, int32_t length);
  Bytes toByteArray() const { return Bytes(storage_.begin(), storage_.begin() + count_); }
  // The bytes as text (UTF-8).
  virtual std::string toString() const {
    return std::string(storage_.begin(), storage_.begin() + count_);
  }
  int32_t get_count() const { return count_; }
  void set_count(int32_t count) { count_ = count; }
  // The first get_count() bytes are the ones written; valid until the next write.
  const uint8_t* data() const { return storage_.data(); }
  size_t capacity() const { return storage_.size(); }

 protected:
  const Bytes& storage() const { return storage_; }

 private:
  void ensureCapacity(int32_t length);

  Bytes storage_;
  int32_t count_ = 0;
};

class ZvFileWriter : public ZvCloseable {
 public:
  ZvFileWriter() = default;
  explicit ZvFileWriter(std::shared_ptr<FileHandle> file) : filePointer_(std::move(file)) {}
  // Writes the text's bytes, with no terminator and no flush; a short write raises
  // IOException.
  void write(const std::string& text);
  void append(const std::string& text) { write(text); }
  void close() override;

 private:
  std::shared_ptr<FileHandle> filePointer_;
};

// A text writer that shares the open file of an output stream.
class ZvFileOutStreamWriter : public ZvFileWriter {
 public:
  ZvFileOutStreamWriter(const FileOutputStream& stream,
                        ContentEncoding encoding = ContentEncoding::Utf8)
      : ZvFileWriter(stream.get_filePointer()) {}
};

}  // namespace tessel::foundation::io::file
