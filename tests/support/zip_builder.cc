/*
 * Writes the entries in order into a new archive with minizip. An entry that cannot be opened ends
 * the loop, yet the archive is still closed.
 */
#include "tests/support/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    return false;
  bool ok = true;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    unsigned mode = entry.mode;
    // A mode without a file type becomes a regular file: 0644 is stored as 0100644.
    if (!(mode & S_IFMT))
      mode |= S_IFREG;
    // Unix modes sit in the upper 16 bits of the external attributes; host number 3 below tells
    // readers to take them so.
    info.external_fa = static_cast<uLong>(mode) << 16;
    const uLong made_by_unix = (3 << 8) | 20;
    if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, made_by_unix, 0, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!entry.content.empty() &&
        zipWriteInFileInZip(zip, entry.content.data(),
                            static_cast<unsigned>(entry.content.size())) != ZIP_OK) {
      ok = false;
    }
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return ok;
}
