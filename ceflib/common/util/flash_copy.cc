/*
 * Empties the plug-in's data folder in the cache and copies the program's settings into it,
 * directly or on a worker thread. The old data has to go first, because CopyDirectory stops with
 * EEXIST at a file that is already there.
 */
#include "ceflib/common/util/flash_copy.h"

#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "base/common/utf8.h"
#include "base/girder/event_loop.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"

namespace util {
namespace {

// The settings path the plug-in expects below its data folder.
constexpr wchar_t kSettingsPath[] =
    L"/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects/NTL6SET6/macromedia.com/"
    L"support/flashplayer/";

struct FlashWorker {
  std::mutex mutex;
  std::unique_ptr<girder::EventLoop> loop;  // joined at unload
};

}  // namespace

void CopyFlashPlugin() {
  const std::wstring cache = GetCacheDirW();
  const std::wstring data = cache + L"/Pepper Data";
  DeleteDirectoryContents(data, true);
  DeleteDirectory(data);
  // Covers a path that is a file or a link, which DeleteDirectory refuses.
  DeleteFile(data);
  if (PathExists(data)) {
    std::mt19937 random(std::random_device{}());
    MoveFile(data, data + std::to_wstring(random() % 32768));
  }
  std::string settings = plat::WideToUtf8(cache + kSettingsPath);
  // CopyDirectory creates just the last folder of its target, so the parents must exist before it
  // runs.
  CreateDirectories(settings);
  int rc = CopyDirectory(GetExeDir() + L"/sys", cache + kSettingsPath + L"sys");
  if (rc != 0)
    SC("flash_copy_fail", std::to_string(rc).c_str(), true);
}

void CopyFlashPluginOnThread() {
  static FlashWorker worker;
  // Without the lock, two first calls at once could both find no loop and each create one.
  std::lock_guard<std::mutex> lock(worker.mutex);
  if (!worker.loop)
    worker.loop = std::make_unique<girder::EventLoop>("flash_copy", 1);
  worker.loop->Post(&CopyFlashPlugin, girder::EventLoop::kStrand);
}

}  // namespace util
