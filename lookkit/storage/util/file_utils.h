// FileUtils: the stream copies and path operations of the caches, the downloader and the
// model store: input to output through one 8,192-byte buffer with an optional progress
// callback (optionally digesting the bytes with MD5 on the way), writing a stream into a
// file, the size of a file or folder tree, a path's parent, a temporary sibling and a
// rename that replaces its target. Paths may use "/" or "\"; no state, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

  // Writes the input into |path| (created or truncated) and returns the bytes written; 0
  // when the file cannot be opened. The input stays open.
  static int64_t streamToFile(const std::string& path,
                              tessel::foundation::io::file::FileInputStream& input);
  // Writes the input into |path| (created or truncated), reporting progress as copyStream
  // does, and returns the bytes written. Raises IOException when the file cannot be opened;
  // on any failure (a full disk) what was written is removed before the error passes on.
  // The input stays open.
  static int64_t streamToWholeFile(const std::string& path,
                                   tessel::foundation::io::file::FileInputStream& input,
                                   int64_t totalLength,
                                   const Progress& progress);
  // The size of a file, or the sum over everything a folder holds at any depth; 0 for an
  // absent or missing path. Symbolic links are not followed and add nothing.
  static int64_t getFileSize(const std::optional<std::string>& path);
  // The text before the last separator; absent without one.
  static std::optional<std::string> getParentDir(const std::optional<std::string>& path);
  // path + suffix; a path ending in a separator keeps it after the suffix
  // ("a/b/" -> "a/b_tmp/").
  static std::optional<std::string> addPathSuffix(const std::optional<std::string>& path,
                                                  const std::string& suffix);
  // Moves from onto to; when the plain move fails, whatever is at to (a folder with its
  // content included) is removed first. The flag has no effect.
  static bool rename(const std::optional<std::string>& from, const std::string& to, bool flag);
};

}  // namespace lookhub::util
