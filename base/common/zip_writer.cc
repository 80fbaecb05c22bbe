/*
 * Writes ZIP archives through minizip, one entry at a time on an open handle. ZipCreate gives the
 * handle, each ZipAdd opens an entry, streams the file into it and closes it again, and ZipClose
 * finishes the archive and ends the handle's life. The entry name, not the source path, decides
 * whether the data is deflated. Failures are returned as minizip codes or as the two matching
 * constants here.
 */
#include "base/common/zip_writer.h"

#include <sys/stat.h>
#include <time.h>

#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/common/utf8.h"

namespace plat {
namespace {

constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr int kBadArgument = -102;  // minizip's ZIP_PARAMERROR
constexpr int kOpenFailed = -1;     // minizip's ZIP_ERRNO

// Only |text| is folded, so |suffix| must be given in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size())
    return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[text.size() - suffix.size() + i];
    char b = suffix[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

void PutLe32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

bool ZipStoresUncompressed(const std::string& entry_name) {
  static const char* const kStored[] = {".z",   ".zip", ".zoo", ".arc",
                                        ".lzh", ".arj", ".gz",  ".tgz"};
  for (const char* suffix : kStored) {
    if (EndsWithNoCase(entry_name, suffix))
      return true;
  }
  return false;
}

ZipHandle ZipCreate(const std::wstring& path) {
  std::string narrow = WideToUtf8(path);
  if (narrow.empty())
    return nullptr;
  return zipOpen64(narrow.c_str(), APPEND_STATUS_CREATE);
}

int ZipAdd(ZipHandle zip, const std::wstring& path, const std::string& entry_name) {
  if (!zip || entry_name.empty())
    return kBadArgument;
  std::string source = WideToUtf8(path);
  struct stat st {};
  // Missing paths, directories and devices are turned away before the archive is touched, so no
  // half-made entry results.
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return kOpenFailed;
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in)
    return kOpenFailed;

  zip_fileinfo info{};
  tm local{};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // struct tm counts years from 1900, while minizip is given the full year. The month stays
  // zero-based in both.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);

  // Extended timestamp: tag 0x5455, 5 data bytes, flags 1 (modification time), UTC seconds.
  unsigned char extra[9] = {0x55, 0x54, 5, 0, 1, 0, 0, 0, 0};
  // The seconds start at offset 5, after the tag (2 bytes), the size (2) and the flags (1).
  PutLe32(extra + 5, static_cast<uint32_t>(mtime));

  const bool stored = ZipStoresUncompressed(entry_name);
  // The choice has to be made before the data is written, because the local header needs room for
  // 64-bit sizes once 32 bits no longer hold them.
  const int zip64 = st.st_size >= 0xffffffffLL ? 1 : 0;
  // The same extra field is passed twice, for the local header and for the central directory.
  // Negative window bits select raw deflate without a zlib header, as ZIP requires.
  int rc = zipOpenNewFileInZip4_64(zip, entry_name.c_str(), &info, extra, sizeof(extra), extra,
                                   sizeof(extra), nullptr, stored ? 0 : Z_DEFLATED,
                                   stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag, zip64);
  if (rc != ZIP_OK) {
    std::fclose(in);
    return rc;
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0) {
      rc = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n));
      if (rc != ZIP_OK)
        break;
    }
    // A short read means end of file or an error, and only ferror tells them apart. A file that
    // exactly fills the buffer takes one more pass, which reads 0 bytes.
    if (n < buffer.size()) {
      if (std::ferror(in))
        rc = kOpenFailed;
      break;
    }
  }
  std::fclose(in);
  // The entry is closed even after a failed read or write, so the handle is not left inside it.
  // The first error takes precedence over the result of closing.
  int close_rc = zipCloseFileInZip(zip);
  return rc != ZIP_OK ? rc : close_rc;
}

int ZipClose(ZipHandle zip) {
  if (!zip)
    return kBadArgument;
  return zipClose(zip, nullptr);
}

}  // namespace plat
