/*
 * Turns an error text and its source position into a single message, then returns it or writes it
 * to standard error. FormatReport and ReportAssert each build a temporary base::Exception, whose
 * constructor does the formatting through Format, so both give identical text. No state outlives a
 * call.
 */
#include "orrery/Glint/modules/utils/src/report_assert.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace glint {
namespace {

// printf-style formatting into a buffer that starts at 1024 bytes and grows until the
// text fits.
std::string Format(const char* format, ...) {
  std::vector<char> buffer(1024);
  for (;;) {
    va_list args;
    // The argument list is started afresh on each pass because vsnprintf consumes it.
    va_start(args, format);
    const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (needed < 0)
      return std::string();
    // The returned length leaves out the terminating zero, so a length equal to the buffer size
    // means the text was cut.
    if (static_cast<size_t>(needed) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(needed));
    // A text of 3000 characters gets max(2048, 3001) = 3001 bytes and fits on the second pass.
    buffer.resize(std::max(buffer.size() * 2, static_cast<size_t>(needed) + 1));
  }
}

}  // namespace

namespace base {

Exception::Exception(const std::string& error,
                     const std::string& function,
                     const std::string& file,
                     int32_t line)
    : error_(error), function_(function), file_(file), line_(line) {
  if (!function_.empty()) {
    message_ = Format("%s:%d: error: %s in function %s\n", file_.c_str(), line_, error_.c_str(),
                      function_.c_str());
  } else {
    message_ = Format("%s:%d: error: %s\n", file_.c_str(), line_, error_.c_str());
  }
}

}  // namespace base

std::string FormatReport(const std::string& error,
                         const std::string& function,
                         const std::string& file,
                         int32_t line) {
  return base::Exception(error, function, file, line).message();
}

void ReportAssert(const std::string& error,
                  const std::string& function,
                  const std::string& file,
                  int32_t line) {
  const base::Exception record(error, function, file, line);
  std::fputs("GLINT_E_LOG ", stderr);
  std::fputs(record.message().c_str(), stderr);
  // The message already ends in a newline, so this one leaves an empty line after each report.
  std::fputs("\n", stderr);
}

}  // namespace glint
