// pagehost's own additions to the common services: folders and sizes for the bridges,
// process figures, the separation flag, configuration helpers and a time stamp. The rest
// of the common services (configuration getters, logging, events, identity) are used as
// they are from ceflib/common. All functions are safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

// The database folder: the cache folder + "/database/", created (0700) when missing.
std::wstring GetDatabaseDir();

// Total size in bytes of all regular files below |folder|. Symbolic links are neither
// followed nor counted, so a link cycle cannot recurse; a folder that cannot be read adds
// 0 (a missing one gives 0).
int64_t GetDirectorySize(const std::string& folder);

// Total and free megabytes of the file system holding the system root ("/", or the
// fixture root in tests). False, outputs untouched, when it cannot be read.
bool GetSystemDiskSize(int* total_mb, int* free_mb);

// The narrow text of the system code page (UTF-8 here) as UTF-8.
std::string AnsiToUtf8(const std::string& text);

// User + system CPU time of this process in milliseconds; 0 when it cannot be read.
int64_t GetProcessCpuTimeMs();

// Per cent of one processor used by this process since the previous call (not divided by
// the processor count). The first call only takes the readings and answers 0; a call in
// the same millisecond as the previous one answers 0 and keeps the earlier readings.
double GetCpuUsage();

// The arithmetic behind GetCpuUsage, with the readings given (tests feed their own).
class CpuUsageSampler {
 public:
  double Sample(int64_t tick_ms, int64_t cpu_ms);

 private:
  bool has_previous_ = false;
  int64_t previous_tick_ms_ = 0;
  int64_t previous_cpu_ms_ = 0;
};

struct ProcessMemoryUsage {
  uint32_t working_set_kb;  // resident set now
  uint32_t peak_kb;         // the largest working_set_kb any call has answered so far
  uint32_t reserved;        // always 0
};
static_assert(sizeof(ProcessMemoryUsage) == 12, "three 32-bit values");
ProcessMemoryUsage GetMemoryUsage();

// Whether the browser runs the real-time engine and effects in the extension program for
// this renderer. False at start.
void SetSeparationProcess(bool separation);
bool IsSeparationProcess();

// The configuration's "gestureDetectTime" when the file names it, else the cloud setting
// "gesture_detect_time" (util::GestureIntervalReader: a missing or unreadable config.json is
// tried at most once a second; the cloud setting is asked at every call).
int32_t GetGestureDetectTime();

// Reads config.json again (the browser asks after the user changed it).
void ReloadConfig();

// Milliseconds since the epoch.
int64_t GetTimestampMs();
