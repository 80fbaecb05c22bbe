// The process-wide log: one rotating file logger "message-handler" and the small facade
// every part of the client writes through. Until InitLogging has run every facade call
// returns at once, so code may log from its first instruction without checking.
// Levels of the facade: 0 debug, 1 info, 2 warning, 3 error, 4 critical; any other value
// writes nothing. Each call flushes the file.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

// Sets the logger up: the file <log folder>/<sub_folder>/<file_name>, 5 MB per file and
// 5 rotated files, lines "[YYYY-mm-dd HH:MM:SS.mmm] [level] message", at the level named.
// A failure (the file cannot be opened) leaves the logger as it was. Never throws.
void InitLogging(const std::string& file_name,
                 const std::string& sub_folder,
                 const std::string& level_name);

// "trace", "debug", "info", "warn", "error", "critical" in any case; anything else debug.
spdlog::level::level_enum LogLevelFromName(const std::string& name);

// The browser process's set-up: when the configuration's "debug" flag or the cloud's
// local-log switch is on, one file per run at level "info",
// <log folder>/YYYYMMDD/YYYYMMDDhhmmss_browser_client_<pid>.log (local start time).
// Returns whether logging was set up.
bool InitBrowserProcessLogging(bool local_log_enable);
// The same set-up for any process: <log folder>/YYYYMMDD/YYYYMMDDhhmmss_<role>_<pid>.log
// (pagehost passes its process type name, "renderer" for a renderer).
bool InitProcessLogging(const std::string& role, bool local_log_enable);
// The sub-folder ("YYYYMMDD/") and file name of such a log for a start time, role and pid.
void ProcessLogNames(const std::tm& local_start,
                     const std::string& role,
                     long pid,
                     std::string* sub_folder,
                     std::string* file_name);
// The sub-folder ("YYYYMMDD/") and file name of that log for a start time and process id.
void BrowserLogNames(const std::tm& local_start,
                     long pid,
                     std::string* sub_folder,
                     std::string* file_name);

void LogText(int level, const std::string& text);
void LogString(int level, const std::string& text);
void FlushLog();

namespace logging_internal {
// The current logger, or null before InitLogging.
std::shared_ptr<spdlog::logger> Logger();
// The logger level for a facade level; false for levels outside 0..4.
bool MapLevel(int level, spdlog::level::level_enum* out);
}  // namespace logging_internal

// Formats with fmt's "{}" syntax and writes the result.
template <typename... Args>
void LogWithLevel(int level, fmt::format_string<Args...> format, Args&&... args) {
  std::shared_ptr<spdlog::logger> logger = logging_internal::Logger();
  if (!logger)
    return;
  spdlog::level::level_enum mapped;
  if (logging_internal::MapLevel(level, &mapped)) {
    try {
      logger->log(mapped, format, std::forward<Args>(args)...);
    } catch (...) {
    }
  }
  FlushLog();
}
