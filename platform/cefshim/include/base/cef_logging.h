// Logging and checks in the engine's style. A failed CHECK writes
// "[pid:tid:MMDD/HHMMSS.mmm:FATAL:file(line)] Check failed: <condition>. <message>" to
// stderr and aborts the process; DCHECKs do the same in builds without NDEBUG or with
// DCHECK_ALWAYS_ON (the build option TUTORLY_DCHECK_ALWAYS_ON) and compile to nothing (the
// condition unevaluated) otherwise.
#pragma once

#include <sstream>
#include <string>

namespace cef_logging {

typedef int LogSeverity;
const LogSeverity LOG_VERBOSE = -1;
const LogSeverity LOG_INFO = 0;
const LogSeverity LOG_WARNING = 1;
const LogSeverity LOG_ERROR = 2;
const LogSeverity LOG_FATAL = 3;

#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
const LogSeverity LOG_DFATAL = LOG_ERROR;
#define DCHECK_IS_ON() 0
#else
const LogSeverity LOG_DFATAL = LOG_FATAL;
#define DCHECK_IS_ON() 1
#endif

// Lines below this severity are dropped (LOG_INFO by default).
void SetMinLogLevel(LogSeverity level);
LogSeverity GetMinLogLevel();

// Receives every line (with its prefix, without the trailing newline) before it is
// written; answering true keeps it from stderr. A fatal line still aborts afterwards.
typedef bool (*LogMessageHandler)(LogSeverity severity, const std::string& line);
void SetLogMessageHandler(LogMessageHandler handler);

// One log line under construction; the destructor writes it (and aborts when fatal).
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A failed check: the line is fatal and starts with "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* condition);
  // A failed comparison check; takes the prepared "Check failed: ..." text.
  LogMessage(const char* file, int line, std::string* check_result);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  void Init(const char* file, int line);

  LogSeverity severity_;
  std::ostringstream stream_;
};

// Turns "stream << ..." into a void expression for the ternary in the macros.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

template <typename T>
void StreamValue(std::ostream& os, const T& v) {
  os << v;
}
inline void StreamValue(std::ostream& os, std::nullptr_t) {
  os << "nullptr";
}

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* names) {
  std::ostringstream ss;
  ss << "Check failed: " << names << " (";
  StreamValue(ss, a);
  ss << " vs. ";
  StreamValue(ss, b);
  ss << ")";
  return new std::string(ss.str());
}

#define CEF_DEFINE_CHECK_OP_IMPL(name, op)                                           \
  template <typename A, typename B>                                                  \
  inline std::string* Check##name##Impl(const A& a, const B& b, const char* names) { \
    if (a op b)                                                                      \
      return nullptr;                                                                \
    return MakeCheckOpString(a, b, names);                                           \
  }
CEF_DEFINE_CHECK_OP_IMPL(EQ, ==)
CEF_DEFINE_CHECK_OP_IMPL(NE, !=)
CEF_DEFINE_CHECK_OP_IMPL(LE, <=)
CEF_DEFINE_CHECK_OP_IMPL(LT, <)
CEF_DEFINE_CHECK_OP_IMPL(GE, >=)
CEF_DEFINE_CHECK_OP_IMPL(GT, >)
#undef CEF_DEFINE_CHECK_OP_IMPL

}  // namespace cef_logging

#define CEF_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::cef_logging::LogMessageVoidify() & (stream)
#define CEF_EAT_STREAM_PARAMETERS             \
  true ? (void)0                              \
       : ::cef_logging::LogMessageVoidify() & \
             ::cef_logging::LogMessage(__FILE__, __LINE__, ::cef_logging::LOG_INFO).stream()

#define CEF_LOG_SEVERITY_INFO ::cef_logging::LOG_INFO
#define CEF_LOG_SEVERITY_WARNING ::cef_logging::LOG_WARNING
#define CEF_LOG_SEVERITY_ERROR ::cef_logging::LOG_ERROR
#define CEF_LOG_SEVERITY_FATAL ::cef_logging::LOG_FATAL
#define CEF_LOG_SEVERITY_DFATAL ::cef_logging::LOG_DFATAL
#define CEF_LOG_SEVERITY_VERBOSE ::cef_logging::LOG_VERBOSE

#define LOG_IS_ON(severity) (CEF_LOG_SEVERITY_##severity >= ::cef_logging::GetMinLogLevel())
#define LOG(severity)                                                                      \
  CEF_LAZY_STREAM(                                                                         \
      ::cef_logging::LogMessage(__FILE__, __LINE__, CEF_LOG_SEVERITY_##severity).stream(), \
      LOG_IS_ON(severity))
#define LOG_IF(severity, condition)                                                        \
  CEF_LAZY_STREAM(                                                                         \
      ::cef_logging::LogMessage(__FILE__, __LINE__, CEF_LOG_SEVERITY_##severity).stream(), \
      LOG_IS_ON(severity) && (condition))

#define CHECK(condition) \
  CEF_LAZY_STREAM(::cef_logging::LogMessage(__FILE__, __LINE__, #condition).stream(), !(condition))

#define CEF_CHECK_OP(name, op, val1, val2)                                              \
  while (std::string* _cef_check_result =                                               \
             ::cef_logging::Check##name##Impl((val1), (val2), #val1 " " #op " " #val2)) \
  ::cef_logging::LogMessage(__FILE__, __LINE__, _cef_check_result).stream()

#define CHECK_EQ(val1, val2) CEF_CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CEF_CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CEF_CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CEF_CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CEF_CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CEF_CHECK_OP(GT, >, val1, val2)

#if DCHECK_IS_ON()
#define DLOG(severity) LOG(severity)
#define DLOG_IF(severity, condition) LOG_IF(severity, condition)
#define DCHECK(condition) CHECK(condition)
#define DCHECK_EQ(val1, val2) CHECK_EQ(val1, val2)
#define DCHECK_NE(val1, val2) CHECK_NE(val1, val2)
#define DCHECK_LE(val1, val2) CHECK_LE(val1, val2)
#define DCHECK_LT(val1, val2) CHECK_LT(val1, val2)
#define DCHECK_GE(val1, val2) CHECK_GE(val1, val2)
#define DCHECK_GT(val1, val2) CHECK_GT(val1, val2)
#else
#define DLOG(severity) CEF_EAT_STREAM_PARAMETERS
#define DLOG_IF(severity, condition) CEF_EAT_STREAM_PARAMETERS
#define DCHECK(condition)      \
  while (false && (condition)) \
  CEF_EAT_STREAM_PARAMETERS
#define DCHECK_EQ(val1, val2) DCHECK((val1) == (val2))
#define DCHECK_NE(val1, val2) DCHECK((val1) != (val2))
#define DCHECK_LE(val1, val2) DCHECK((val1) <= (val2))
#define DCHECK_LT(val1, val2) DCHECK((val1) < (val2))
#define DCHECK_GE(val1, val2) DCHECK((val1) >= (val2))
#define DCHECK_GT(val1, val2) DCHECK((val1) > (val2))
#endif

#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() LOG(ERROR) << "Not implemented reached in " << __func__
