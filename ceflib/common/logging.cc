/*
 * Sets up the process log file and writes lines to it. InitProcessLogging decides whether a log is
 * wanted, ProcessLogNames derives its folder and name, and InitLogging builds the logger and
 * publishes it through Holder. Writers take their own shared_ptr copy from there, so a logger
 * replaced during a write stays alive until that write ends. Exceptions from spdlog are swallowed
 * on these paths, so logging does not break its callers.
 */
#include "ceflib/common/logging.h"

#include <atomic>
#include <cctype>
#include <ctime>

#include <unistd.h>

#include <spdlog/sinks/rotating_file_sink.h>

#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"

namespace {

const char kLoggerName[] = "message-handler";
const char kPattern[] = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";
constexpr size_t kMaxFileSize = 5242880;
constexpr size_t kMaxFiles = 5;

// Written by InitLogging, read by every facade call. Held through std::atomic_load/store
// so a second InitLogging cannot tear the pointer a logging thread is copying.
std::shared_ptr<spdlog::logger>& Holder() {
  // Allocated once and not freed, so a thread still logging while statics are destroyed finds a
  // valid pointer.
  static auto* holder = new std::shared_ptr<spdlog::logger>();
  return *holder;
}

}  // namespace

namespace logging_internal {

std::shared_ptr<spdlog::logger> Logger() {
  return std::atomic_load(&Holder());
}

// On false, |out| is left unwritten. Callers pass an uninitialised variable, so they must test the
// result before using it.
bool MapLevel(int level, spdlog::level::level_enum* out) {
  switch (level) {
    case 0:
      *out = spdlog::level::debug;
      return true;
    case 1:
      *out = spdlog::level::info;
      return true;
    case 2:
      *out = spdlog::level::warn;
      return true;
    case 3:
      *out = spdlog::level::err;
      return true;
    case 4:
      *out = spdlog::level::critical;
      return true;
    default:
      return false;
  }
}

}  // namespace logging_internal

spdlog::level::level_enum LogLevelFromName(const std::string& name) {
  std::string lower;
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
  // bytes above 127.
  for (char c : name)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "trace")
    return spdlog::level::trace;
  if (lower == "debug")
    return spdlog::level::debug;
  if (lower == "info")
    return spdlog::level::info;
  if (lower == "warn")
    return spdlog::level::warn;
  if (lower == "error")
    return spdlog::level::err;
  if (lower == "critical")
    return spdlog::level::critical;
  return spdlog::level::debug;
}

// The new logger is published last, after every step that can throw, so a failure on the way
// leaves Holder's logger in place. The logger is built directly and not registered with spdlog, so
// drop_all does not reach the one Holder keeps.
void InitLogging(const std::string& file_name,
                 const std::string& sub_folder,
                 const std::string& level_name) {
  try {
    spdlog::drop_all();
    std::string folder = util::GetLogDir() + sub_folder;
    util::CreateDirectories(folder);
    std::string path = folder;
    // ProcessLogNames ends its folder with a slash already; other callers may not. An empty folder
    // gets none, which would otherwise turn the path into one at the root.
    if (!path.empty() && path.back() != '/')
      path += '/';
    path += file_name;
    spdlog::level::level_enum level = LogLevelFromName(level_name);
    auto sink =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileSize, kMaxFiles);
    sink->set_level(level);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sink);
    logger->set_pattern(kPattern);
    logger->set_level(level);
    std::atomic_store(&Holder(), logger);
  } catch (...) {
    // No log file: the process runs on without one.
  }
}

void ProcessLogNames(const std::tm& local_start,
                     const std::string& role,
                     long pid,
                     std::string* sub_folder,
                     std::string* file_name) {
  // Both strings come from one time value, so folder and file name agree even around midnight.
  // Role "renderer" with pid 42 gives a name ending in "_renderer_42.log".
  char day[16], stamp[32];
  std::strftime(day, sizeof(day), "%Y%m%d", &local_start);
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local_start);
  *sub_folder = std::string(day) + "/";
  *file_name = std::string(stamp) + "_" + role + "_" + std::to_string(pid) + ".log";
}

void BrowserLogNames(const std::tm& local_start,
                     long pid,
                     std::string* sub_folder,
                     std::string* file_name) {
  ProcessLogNames(local_start, "browser_client", pid, sub_folder, file_name);
}

bool InitProcessLogging(const std::string& role, bool local_log_enable) {
  if (!util::IsDebug() && !local_log_enable)
    return false;
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct, whereas localtime shares one static buffer between
  // threads.
  std::tm local{};
  if (!localtime_r(&now, &local))
    return false;
  std::string sub_folder, file_name;
  ProcessLogNames(local, role, static_cast<long>(::getpid()), &sub_folder, &file_name);
  InitLogging(file_name, sub_folder, "info");
  return true;
}

bool InitBrowserProcessLogging(bool local_log_enable) {
  return InitProcessLogging("browser_client", local_log_enable);
}

void FlushLog() {
  std::shared_ptr<spdlog::logger> logger = logging_internal::Logger();
  if (!logger)
    return;
  try {
    logger->flush();
  } catch (...) {
  }
}

namespace {

// Writes |text| at |level|; false when there is no logger (nothing to flush then).
bool WriteLogLine(int level, const std::string& text) {
  std::shared_ptr<spdlog::logger> logger = logging_internal::Logger();
  if (!logger)
    return false;
  spdlog::level::level_enum mapped;
  if (logging_internal::MapLevel(level, &mapped)) {
    try {
      // Passed as a string view, the text is written as it stands: braces in it are not read as
      // format fields.
      logger->log(mapped, spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
    }
  }
  // True also for a level outside 0..4: nothing was written, but the caller may still flush
  // earlier lines.
  return true;
}

}  // namespace

void LogText(int level, const std::string& text) {
  if (WriteLogLine(level, text))
    FlushLog();
}

// Outside debug configurations a level 0 line can stay buffered until a later call flushes it.
void LogString(int level, const std::string& text) {
  // Debug lines are flushed only in debug configurations; the others always.
  if (WriteLogLine(level, text) && (level != 0 || util::IsDebug()))
    FlushLog();
}
