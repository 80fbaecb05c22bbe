#include "lookkit/storage/util/file_utils.h"

#include "lookkit/foundation/encryption/md5.h"

namespace lookhub::util {
namespace {

using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileOutputStream;

constexpr int32_t kBufferSize = 8192;

int64_t Copy(FileInputStream& input,
             FileOutputStream& output,
             int64_t totalLength,
             const FileUtils::Progress& progress,
             tessel::foundation::encryption::Hasher* hasher) {
  Bytes buffer(kBufferSize);
  int64_t total = 0;
  int32_t count;
  while ((count = input.read(buffer, 0, kBufferSize)) > 0) {
    output.write(buffer, 0, count);
    if (hasher)
      hasher->update(buffer, 0, count);
    total += count;
    if (progress && total < totalLength) {
      progress(static_cast<int32_t>(static_cast<float>(total) / static_cast<float>(totalLength) *
                                    100.0f),
               totalLength);
    }
  }
  if (progress)
    progress(100, totalLength);
  output.flush();
  output.close();
  return total;
}

}  // namespace

int64_t FileUtils::copyStream(FileInputStream& input,
                              FileOutputStream& output,
                              int64_t totalLength,
                              const Progress& progress) {
  return Copy(input, output, totalLength, progress, nullptr);
}

std::string FileUtils::copyStreamAndGetMd5(FileInputStream& input,
                                           FileOutputStream& output,
                                           int64_t totalLength,
                                           const Progress& progress) {
  tessel::foundation::encryption::MD5 md5;
  Copy(input, output, totalLength, progress, &md5);
  return md5.digest().get_hex();
}

}  // namespace lookhub::util
