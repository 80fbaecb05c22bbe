// The rules of page-requested downloads: where a file goes below the download folder, when
// a download counts as stalled, and how byte counts travel to the page. Pure functions
// (CreateTargetFolders touches the disk), any thread.
#pragma once

#include <cstdint>
#include <string>

namespace pagecore {

// The suffix a file carries while it downloads.
constexpr char kDownloadingSuffix[] = ".downloading";
// A page's stall time-out of 0 means this many milliseconds.
constexpr int32_t kDefaultStallTimeoutMs = 60000;

// Whether a page's target path stays inside the download folder: relative after one
// leading "/" is dropped ("\" separates too), without "." or ".." components or empty ones
// (a trailing "/" names a sub-folder and is allowed).
bool IsAcceptableTargetPath(const std::string& target_path);

struct DownloadTarget {
  std::string folder;  // ends with "/"
  std::string name;
  // folder + name + ".downloading": where the engine writes the file.
  std::string DownloadingPath() const { return folder + name + kDownloadingSuffix; }
};

// Where a download goes: |download_dir| (ending with "/"), the engine's |suggested_name| and
// the page's |target_path|. An empty path keeps folder and name; a path ending in "/" names
// a sub-folder and keeps the name; otherwise the part up to the last "/" is the sub-folder
// and the rest the name. A suggested name that is not one plain file name becomes
// "download". False for a target path IsAcceptableTargetPath refuses.
bool ResolveDownloadTarget(const std::string& download_dir,
                           const std::string& suggested_name,
                           const std::string& target_path,
                           DownloadTarget* target);

// Creates the missing folders between |download_dir| and |folder| (which lies below it),
// each 0700; an existing component must be a real folder, never a link. False when one
// cannot be made or is not a folder.
bool CreateTargetFolders(const std::string& download_dir, const std::string& folder);

// The final path of a finished download: |path| without the ".downloading" it ends with
// (unchanged when it does not end with it).
std::string FinalDownloadPath(const std::string& path);

// Whether a download that has shown no speed since |last_progress_time| has stalled at
// |now| (both DownloadNowSeconds): whole seconds times 1000 exceed a positive |timeout_ms|.
bool IsDownloadStalled(int64_t last_progress_time, int64_t now, int32_t timeout_ms);

// Seconds of the monotonic clock, which times the download records' stalls: a step of the
// system clock neither stalls a download at once nor holds its stall off. Tests may replace
// the clock (null restores the monotonic one).
int64_t DownloadNowSeconds();
void SetDownloadClockForTesting(int64_t (*clock)());

// Byte counts and speeds travel to the page as 32-bit integers: larger values are held at
// the 32-bit limits instead of wrapping.
int32_t ClampToInt32(int64_t value);

}  // namespace pagecore
