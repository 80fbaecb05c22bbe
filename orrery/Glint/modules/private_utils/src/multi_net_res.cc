/*
 * Loads the weight blocks of several networks from a model file or a memory buffer into separately
 * owned arrays, and writes them back. Init must come first, because the readers and the writer
 * loop over the count it sets. LoadFile checks the type, then the version text, and leaves the
 * file positioned for ReadNets; ParseNets takes the same block layout from memory. Both readers
 * store through AllocateBlock. Failures return negative codes, and blocks stored before a failure
 * stay until they are replaced or released.
 */
#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"

#include <sys/types.h>

#include <cstring>
#include <limits>
#include <new>

namespace glint {
namespace {

void Log(const char* format, const char* a = "", const char* b = "") {
  std::fputs("GLINT_E_LOG ", stderr);
  std::fprintf(stderr, format, a, b);
}

// Builds the value from single bytes, so the host's byte order does not matter: 2C 01 00 00 gives
// 300. A short read leaves the output untouched.
bool ReadU32(FILE* file, uint32_t* value) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, file) != 4)
    return false;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

// Bytes between the current position and the end of the file, or -1 when unknown.
int64_t Remaining(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
    return -1;
  const off_t end = ftello(file);
  // The position is put back because ReadNets goes on to read the block from there.
  if (end < 0 || fseeko(file, here, SEEK_SET) != 0)
    return -1;
  return static_cast<int64_t>(end - here);
}

// Opens |path| and closes it on every way out.
class ScopedFile {
 public:
  explicit ScopedFile(const char* path) : file_(std::fopen(path, "rb")) {}
  ~ScopedFile() {
    if (file_)
      std::fclose(file_);
  }
  FILE* get() const { return file_; }

 private:
  FILE* file_;
};

}  // namespace

std::string ResTypeName(int type) {
  switch (type) {
    case 0:
      return "BaseNetRes";
    case 1:
      return "MultiNet";
    case 11:
      return "Face3dmm";
    default:
      return "unkown_res_type";
  }
}

MultiNetRes::~MultiNetRes() {
  Release();
}

int MultiNetRes::Init(int32_t count) {
  Release();
  if (count < 0)
    return -103;
  // A count of 0 still allocates one element, so null can only mean failure. The trailing
  // parentheses zero the entries, which lets blocks never filled be deleted harmlessly.
  net_data_ = new (std::nothrow) uint8_t*[count > 0 ? count : 1]();
  net_sizes_ = new (std::nothrow) int32_t[count > 0 ? count : 1]();
  if (!net_data_ || !net_sizes_) {
    // The count is still 0 here, so this frees the two arrays without visiting any block.
    Release();
    return -103;
  }
  count_ = count;
  return 0;
}

// Can be called repeatedly, since pointers and count are cleared. The version text is kept.
void MultiNetRes::Release() {
  if (net_data_) {
    for (int32_t i = 0; i < count_; ++i)
      delete[] net_data_[i];
  }
  delete[] net_data_;
  delete[] net_sizes_;
  net_data_ = nullptr;
  net_sizes_ = nullptr;
  count_ = 0;
}

bool MultiNetRes::AllocateBlock(int32_t i, uint32_t size) {
  // The old block goes first, so both are never held together. If allocation fails, the network is
  // left with a null block and size 0. Callers check beforehand that the size fits in int32_t.
  delete[] net_data_[i];
  net_data_[i] = nullptr;
  net_sizes_[i] = 0;
  net_data_[i] = new (std::nothrow) uint8_t[size > 0 ? size : 1];
  if (!net_data_[i])
    return false;
  net_sizes_[i] = static_cast<int32_t>(size);
  return true;
}

int MultiNetRes::LoadFile(const char* path, const char* version) {
  if (!path)
    return -3;
  const size_t version_len = version ? std::strlen(version) : 0;
  // The limit leaves one byte of the 256-byte version buffer for the terminator.
  if (version_len > 255) {
    Log("input version_string is longer than 255.\n");
    return -1;
  }
  ScopedFile file(path);
  if (!file.get()) {
    Log("file open failed: [%s]\n", path);
    return -4;
  }
  // A file too short to hold the type has type -1, which no resource has.
  int64_t type = -1;
  if (uint32_t stored = 0; ReadU32(file.get(), &stored))
    type = stored;
  if (type != ResourceType()) {
    const std::string got = ResTypeName(static_cast<int>(type));
    const std::string need = ResTypeName(ResourceType());
    Log("res type is [%s], but you need a [%s] res.\n", got.c_str(), need.c_str());
    return -13;
  }
  std::memset(version_, 0, sizeof(version_));
  const size_t got = std::fread(version_, 1, version_len, file.get());
  version_[got] = '\0';
  Log("res version is [%s]\n", version_);
  // The length is compared first, so a truncated file fails even if the bytes it has agree. The
  // expected text's length also decides where the network blocks begin.
  if (got != version_len || std::memcmp(version_, version, version_len) != 0) {
    Log("res file version [%s] is required!!!\n", version);
    return -13;
  }
  return ReadNets(file.get());
}

int MultiNetRes::ReadNets(FILE* file) {
  if (!file)
    return -4;
  for (int32_t i = 0; i < count_; ++i) {
    uint32_t length = 0;
    if (!ReadU32(file, &length) || length == 0)
      return -13;
    // A length the file cannot hold is refused before anything is allocated.
    const int64_t remaining = Remaining(file);
    // When the remaining size is unknown (-1) this test is skipped, and the short read below
    // catches a truncated block.
    if (remaining >= 0 && static_cast<int64_t>(length) > remaining)
      return -13;
    if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
      return -13;
    if (!AllocateBlock(i, length))
      return -103;
    if (std::fread(net_data_[i], 1, length, file) != length)
      return -13;
  }
  return 0;
}

int MultiNetRes::ParseNets(const uint8_t* buffer, size_t size) {
  if (!buffer)
    return -4;
  uint64_t remaining = size;
  const uint8_t* at = buffer;
  for (int32_t i = 0; i < count_; ++i) {
    // With 10 bytes left and a length of 6, the block uses all 10; a further network then finds 0
    // left and returns -19.
    if (remaining < 4)
      return -19;
    const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                            static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    // In 64 bits, so a length near 2^32 cannot wrap past the test.
    if (static_cast<uint64_t>(length) + 4 > remaining ||
        length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      net_sizes_[i] = 0;
      return -19;
    }
    if (!AllocateBlock(i, length))
      return -103;
    // Unlike ReadNets, a zero length is accepted here and leaves an empty network of size 0.
    if (length)
      std::memcpy(net_data_[i], at + 4, length);
    at += static_cast<size_t>(length) + 4;
    remaining -= static_cast<uint64_t>(length) + 4;
  }
  return 0;
}

int MultiNetRes::WriteNets(FILE* file) {
  if (!file)
    return -4;
  for (int32_t i = 0; i < count_; ++i) {
    // An empty network gets no record at all, because ReadNets refuses a zero length.
    if (net_sizes_[i] == 0)
      continue;
    const uint32_t length = static_cast<uint32_t>(net_sizes_[i]);
    const uint8_t b[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    if (std::fwrite(b, 1, 4, file) != 4 || std::fwrite(net_data_[i], 1, length, file) != length)
      return -4;
  }
  return 0;
}

}  // namespace glint
