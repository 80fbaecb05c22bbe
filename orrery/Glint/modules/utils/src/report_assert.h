// Error reports of the hand-detection code. Every failure is written to standard error as
// "GLINT_E_LOG " followed by "<file>:<line>: error: <text> in function <function>"; the
// caller then returns its own code. Nothing is thrown.
#ifndef ORRERY_GLINT_MODULES_UTILS_SRC_REPORT_ASSERT_H_
#define ORRERY_GLINT_MODULES_UTILS_SRC_REPORT_ASSERT_H_

#include <cstdint>
#include <string>

namespace glint {
namespace base {

// The record a report is built from; never thrown.
class Exception {
 public:
  Exception(const std::string& error,
            const std::string& function,
            const std::string& file,
            int32_t line);
  virtual ~Exception() = default;

  const std::string& message() const { return message_; }

 private:
  std::string error_;
  std::string function_;
  std::string file_;
  int32_t line_;
  std::string message_;
};

}  // namespace base

// Writes one report to standard error and returns.
void ReportAssert(const std::string& error,
                  const std::string& function,
                  const std::string& file,
                  int32_t line);

// The formatted message without the prefix (what ReportAssert writes after "GLINT_E_LOG ").
std::string FormatReport(const std::string& error,
                         const std::string& function,
                         const std::string& file,
                         int32_t line);

}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_UTILS_SRC_REPORT_ASSERT_H_
