// zip_extract: unpacks a whole ZIP archive into a folder (created when missing). Entry names
// that are absolute or climb out with ".." fail the extraction, as do entries stored as
// symbolic links; nothing is written through a symbolic link. An archive with more entries
// than the limit, or whose output grows past the byte limit, fails too. On any failure
// every file and folder the extraction created is removed again. `on_extract` is called
// with each file written; a non-zero answer stops. Returns 0 on success, a negative number
// otherwise.
#pragma once

#include <cstdint>

namespace tessel::foundation::io::file {

struct ZipLimits {
  // The effect cache's size limit: no archive may unpack into more than a full cache.
  static constexpr int64_t kDefaultMaxBytes = 838860800;
  static constexpr int64_t kDefaultMaxEntries = 65536;

  int64_t maxBytes = kDefaultMaxBytes;
  int64_t maxEntries = kDefaultMaxEntries;
};

int zip_extract(const char* zipname,
                const char* dir,
                int (*on_extract)(const char* filename, void* arg),
                void* arg,
                const ZipLimits& limits = ZipLimits());

}  // namespace tessel::foundation::io::file
