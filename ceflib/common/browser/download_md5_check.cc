#include "ceflib/common/browser/download_md5_check.h"

#include <memory>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace pagecore {
namespace {

// One worker for the whole process, made on first use and kept to the end (its thread
// idles when there is nothing to hash).
girder::EventLoop* Md5Loop() {
  static girder::EventLoop* loop = new girder::EventLoop("download_md5_loop");
  return loop;
}

void PostOutcome(std::function<void(bool)> done, bool matches) {
  CefPostTask(TID_UI, [done, matches] { done(matches); });
}

}  // namespace

void CheckDownloadMd5(const std::string& path,
                      const std::string& expected_md5,
                      std::function<void(bool matches)> done) {
  if (expected_md5.empty()) {
    PostOutcome(std::move(done), true);
    return;
  }
  Md5Loop()->Post(
      [path, expected_md5, done] {
        const std::string actual = util::GetFileMd5(util::AnsiToWide(path));
        PostOutcome(done, actual == expected_md5);
      },
      girder::EventLoop::kStrand);
}

}  // namespace pagecore
