/*
 * Decides where a page's download is stored, makes the folders for it, names the finished file and
 * judges stalls. A target path is normalised and checked part by part before ResolveDownloadTarget
 * joins it to the download folder; CreateTargetFolders then checks the parts again while walking
 * the disk. The replaceable clock is the one piece of shared state, and it is atomic.
 */
#include "ceflib/common/browser/download_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <vector>

#include "base/common/names.h"

namespace pagecore {
namespace {

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The page's path with "/" separators and its one leading "/" dropped.
std::string RelativeTargetPath(const std::string& target_path) {
  std::string p = WithSlashes(target_path);
  if (!p.empty() && p[0] == '/')
    p.erase(0, 1);
  return p;
}

// Empty parts are kept so that callers can judge them: "a/b/" gives "a", "b" and "", and an empty
// path gives one empty part.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "<=" lets the loop run once more after a trailing "/", when |start| equals the size, and that
  // pass adds the empty last part.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      parts.push_back(path.substr(start));
      break;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Null selects the monotonic clock in DownloadNowSeconds.
std::atomic<int64_t (*)()> g_clock{nullptr};

}  // namespace

bool IsAcceptableTargetPath(const std::string& target_path) {
  const std::string p = RelativeTargetPath(target_path);
  if (p.empty())
    return true;
  std::vector<std::string> parts = SplitComponents(p);
  // A trailing "/" leaves one empty last part: the path names a sub-folder.
  if (parts.size() > 1 && parts.back().empty())
    parts.pop_back();
  for (const std::string& part : parts) {
    if (!plat::IsPlainName(part))
      return false;
  }
  return true;
}

// |target| is left unwritten when the path is refused. For example, "\docs\a.pdf" becomes
// "docs/a.pdf", which adds "docs/" to the folder and sets the name to "a.pdf".
bool ResolveDownloadTarget(const std::string& download_dir,
                           const std::string& suggested_name,
                           const std::string& target_path,
                           DownloadTarget* target) {
  if (!IsAcceptableTargetPath(target_path))
    return false;
  target->folder = download_dir;
  target->name = plat::IsPlainName(suggested_name) ? suggested_name : "download";
  const std::string p = RelativeTargetPath(target_path);
  if (p.empty())
    return true;
  // "docs/" extends the folder only, so the name chosen above stays.
  if (p.back() == '/') {
    target->folder += p;
    return true;
  }
  const size_t last = p.rfind('/');
  if (last == std::string::npos)
    return true;
  target->folder += p.substr(0, last + 1);
  target->name = p.substr(last + 1);
  return true;
}

bool CreateTargetFolders(const std::string& download_dir, const std::string& folder) {
  // The rest of |folder| is cut off by length below, which is valid only if it starts with
  // |download_dir|.
  if (folder.compare(0, download_dir.size(), download_dir) != 0)
    return false;
  std::string path = download_dir;
  for (const std::string& part : SplitComponents(folder.substr(download_dir.size()))) {
    if (part.empty())
      continue;
    if (!plat::IsPlainName(part))
      return false;
    path += part + "/";
    // A folder that already exists is fine here; whether it really is a folder is settled by the
    // lstat below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    struct stat info {};
    // The trailing "/" is removed because with it lstat would follow a link and report the folder
    // behind it.
    if (lstat(path.substr(0, path.size() - 1).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return false;
  }
  return true;
}

std::string FinalDownloadPath(const std::string& path) {
  // The suffix is only ever added at the end; the server's name or the page's folder may
  // hold the same text, and cutting there would name (and replace) another file.
  const size_t length = sizeof(kDownloadingSuffix) - 1;
  // The size is compared first because the unsigned subtraction would wrap for a shorter path.
  // "a.zip.downloading" has 17 characters and the suffix 12, which leaves "a.zip".
  if (path.size() < length || path.compare(path.size() - length, length, kDownloadingSuffix) != 0)
    return path;
  return path.substr(0, path.size() - length);
}

// A time-out of 0 or less never stalls. With 60000, a gap of 60 seconds is not yet a stall (60000
// is not greater than 60000), but 61 is.
bool IsDownloadStalled(int64_t last_progress_time, int64_t now, int32_t timeout_ms) {
  if (timeout_ms <= 0)
    return false;
  return (now - last_progress_time) * 1000 > timeout_ms;
}

int64_t DownloadNowSeconds() {
  // Loaded once, so the pointer tested is the one called even if another thread replaces the clock
  // in between.
  int64_t (*clock)() = g_clock.load();
  if (clock)
    return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetDownloadClockForTesting(int64_t (*clock)()) {
  g_clock = clock;
}

// The clamp is done in 64 bits before the cast, so 3000000000 becomes 2147483647 rather than a
// negative number.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                        std::numeric_limits<int32_t>::max()));
}

}  // namespace pagecore
