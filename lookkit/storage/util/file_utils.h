// Stream copies of the caches: input to output through one 8,192-byte buffer, with an
// optional progress callback, optionally digesting the bytes with MD5 on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lookkit/foundation/io/streams.h"

namespace lookhub::util {

class FileUtils {
 public:
  // Receives the integer percentage written and the expected total.
  using Progress = std::function<void(int32_t percent, int64_t totalLength)>;

  // Copies until a read gives no bytes; reports progress while fewer than totalLength
  // bytes were written, then 100 once; flushes and closes the output. The input stays
  // open. Returns the bytes copied; stream errors pass to the caller.
  static int64_t copyStream(tessel::foundation::io::file::FileInputStream& input,
                            tessel::foundation::io::file::FileOutputStream& output,
                            int64_t totalLength,
                            const Progress& progress);
  // The same copy; returns the MD5 of the copied bytes as 32 lower-case hex digits.
  static std::string copyStreamAndGetMd5(tessel::foundation::io::file::FileInputStream& input,
                                         tessel::foundation::io::file::FileOutputStream& output,
                                         int64_t totalLength,
                                         const Progress& progress);
};

}  // namespace lookhub::util
