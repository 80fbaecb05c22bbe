/*
 * Supplies the page host with figures and settings of its process and machine: directories and
 * disk space, CPU and memory use, a process-wide flag, configuration and time. Most functions ask
 * the system afresh on each call. CPU usage and peak memory instead depend on earlier calls, and
 * FiguresMutex guards what they remember.
 */
#include "pagehost/pagehost_services.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "base/os/sys_path.h"
#include "ceflib/common/config.h"
#include "ceflib/common/gesture_interval.h"
#include "ceflib/common/util/text_time.h"

std::wstring GetDatabaseDir() {
  // The result of mkdir is ignored, as an existing directory is the usual case. Only the last
  // level is created, so the cache directory must already be there.
  const std::string dir = util::GetCacheDirA() + "/database/";
  ::mkdir(dir.c_str(), 0700);
  return util::AnsiToWide(dir);
}

int64_t GetDirectorySize(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return 0;
  int64_t total = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = folder + "/" + name;
    // lstat does not follow symbolic links, so linked files are not counted and a link back to a
    // parent cannot cause endless recursion. Entries that cannot be examined count as nothing.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
      continue;
    if (S_ISDIR(info.st_mode))
      total += GetDirectorySize(path);
    else if (S_ISREG(info.st_mode))
      total += static_cast<int64_t>(info.st_size);
  }
  ::closedir(dir);
  return total;
}

bool GetSystemDiskSize(int* total_mb, int* free_mb) {
  struct statvfs fs;
  if (!total_mb || !free_mb || ::statvfs(plat::sysPath("/").c_str(), &fs) != 0)
    return false;
  // Block counts are in units of f_frsize. With 4096-byte units, 262144 blocks give 1024 MB. The
  // free figure uses f_bavail, which leaves out space reserved for privileged users.
  const double mb_per_block = static_cast<double>(fs.f_frsize) / 1048576.0;
  *total_mb = static_cast<int>(static_cast<double>(fs.f_blocks) * mb_per_block);
  *free_mb = static_cast<int>(static_cast<double>(fs.f_bavail) * mb_per_block);
  return true;
}

std::string AnsiToUtf8(const std::string& text) {
  return util::WideToUtf8(util::AnsiToWide(text));
}

// Adds user and system time of all threads in the process. Each part is cut to whole milliseconds
// by itself.
int64_t GetProcessCpuTimeMs() {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  auto ms = [](const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000 + static_cast<int64_t>(t.tv_usec) / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Gives the CPU time used since the previous sample as a percentage of one core, so several busy
// threads can exceed 100. After Sample(1000, 200), which returns 0 for lack of a predecessor,
// Sample(3000, 1200) returns 1000 * 100 / 2000 = 50.
double CpuUsageSampler::Sample(int64_t tick_ms, int64_t cpu_ms) {
  if (!has_previous_) {
    has_previous_ = true;
    previous_tick_ms_ = tick_ms;
    previous_cpu_ms_ = cpu_ms;
    return 0;
  }
  const int64_t elapsed = tick_ms - previous_tick_ms_;
  // The old sample is kept here, so the next call measures over the whole span.
  if (elapsed <= 0)
    return 0;
  const double usage = static_cast<double>(cpu_ms - previous_cpu_ms_) * 100.0 / elapsed;
  previous_tick_ms_ = tick_ms;
  previous_cpu_ms_ = cpu_ms;
  return usage;
}

namespace {

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::mutex& FiguresMutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<bool> g_separation_process{false};

}  // namespace

double GetCpuUsage() {
  static CpuUsageSampler sampler;
  // Both readings are taken under the lock, so samples from different threads enter in time order.
  // All callers share one sampler, and each call starts the next interval.
  std::lock_guard<std::mutex> lock(FiguresMutex());
  return sampler.Sample(MonotonicMs(), GetProcessCpuTimeMs());
}

ProcessMemoryUsage GetMemoryUsage() {
  // The highest value seen by calls to this function; a spike between two calls goes unnoticed.
  static uint32_t peak_kb = 0;
  ProcessMemoryUsage usage{0, 0, 0};
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The second field of statm is the resident size in pages. With 4 KB pages, 500 of them make
    // 2000 KB.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  const long page_kb = ::sysconf(_SC_PAGESIZE) / 1024;
  usage.working_set_kb = static_cast<uint32_t>(resident > 0 ? resident * page_kb : 0);
  std::lock_guard<std::mutex> lock(FiguresMutex());
  if (usage.working_set_kb > peak_kb)
    peak_kb = usage.working_set_kb;
  usage.peak_kb = peak_kb;
  return usage;
}

void SetSeparationProcess(bool separation) {
  g_separation_process = separation;
}

bool IsSeparationProcess() {
  return g_separation_process;
}

int32_t GetGestureDetectTime() {
  // Asked for every local camera frame: an unreadable config.json is tried once a second.
  static util::GestureIntervalReader reader;
  return reader.Get();
}

void ReloadConfig() {
  util::LoadConfig(true);
}

// Wall-clock time, which can jump when the clock is set; MonotonicMs serves for measuring
// intervals.
int64_t GetTimestampMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
