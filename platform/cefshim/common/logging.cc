/*
 * Builds one log line per LogMessage object and delivers it when the object is destroyed. The
 * constructors write the prefix first, callers then stream their text behind it, and the
 * destructor hands the line to the installed handler or to stderr. The level and the handler are
 * process-wide atomics, so they can be changed while other threads log.
 */
#include "include/base/cef_logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace cef_logging {
namespace {

std::atomic<LogSeverity> g_min_level{LOG_INFO};
std::atomic<LogMessageHandler> g_handler{nullptr};

const char* SeverityName(LogSeverity s) {
  switch (s) {
    case LOG_INFO:
      return "INFO";
    case LOG_WARNING:
      return "WARNING";
    case LOG_ERROR:
      return "ERROR";
    case LOG_FATAL:
      return "FATAL";
    default:
      return "VERBOSE";
  }
}

const char* BaseName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

}  // namespace

void SetMinLogLevel(LogSeverity level) {
  // Capped at LOG_FATAL, so a threshold can never be set above fatal messages.
  g_min_level = std::min(level, LOG_FATAL);
}

LogSeverity GetMinLogLevel() {
  return g_min_level;
}

void SetLogMessageHandler(LogMessageHandler handler) {
  g_handler = handler;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity) : severity_(severity) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* condition) : severity_(LOG_FATAL) {
  Init(file, line);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::LogMessage(const char* file, int line, std::string* check_result)
    : severity_(LOG_FATAL) {
  Init(file, line);
  stream_ << *check_result;
  // Takes ownership: the string must come from new and must not be null.
  delete check_result;
}

void LogMessage::Init(const char* file, int line) {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t t = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm local;
  localtime_r(&t, &local);
  char prefix[96];
  // Gives "[pid:thread:MMDD/HHMMSS.mmm:", for example "[4711:4712:0307/090502.045:"; tm_mon counts
  // from 0, hence the + 1.
  std::snprintf(prefix, sizeof(prefix), "[%d:%ld:%02d%02d/%02d%02d%02d.%03d:", getpid(),
                static_cast<long>(syscall(SYS_gettid)), local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, ms);
  stream_ << prefix << SeverityName(severity_) << ":" << BaseName(file) << "(" << line << ")] ";
}

LogMessage::~LogMessage() {
  std::string line = stream_.str();
  // Read once into a local, so the null test and the call see the same pointer even if the handler
  // is changed meanwhile.
  LogMessageHandler handler = g_handler;
  bool handled = handler && handler(severity_, line);
  if (!handled) {
    // The newline joins the text before the single write; the handler above saw the line without
    // it.
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  // Reached even when the handler took the message, so a handler cannot keep the process alive
  // after a fatal one.
  if (severity_ >= LOG_FATAL)
    std::abort();
}

}  // namespace cef_logging
