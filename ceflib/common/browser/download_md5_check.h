// The digest check of a finished download, off the UI thread: the file is hashed on the
// process's "download_md5_loop" worker, and the outcome comes back as a task on the
// engine's UI thread, so a large file never holds the browser's GUI thread.
#pragma once

#include <functional>
#include <string>

namespace pagecore {

// Hashes |path| (util::GetFileMd5: lower-case hex) on the worker loop and posts
// done(matches) to the UI thread; |matches| is the exact comparison with |expected_md5|.
// An empty |expected_md5| needs no hashing: done(true) is posted at once. When the UI
// thread is gone the outcome is dropped.
void CheckDownloadMd5(const std::string& path,
                      const std::string& expected_md5,
                      std::function<void(bool matches)> done);

}  // namespace pagecore
