// Sends one crash report: a multipart POST of the report fields and the dump file. Only
// https addresses are used, with peer and host verification; plain http is accepted for
// the one test host the configuration names. A checkpoint file keeps the date and the
// number of reports sent that day, so a daily limit holds across runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace crashkit {

enum ReportResult {
  RESULT_FAILED = 0,  // transport error or a status other than 200: worth another try
  RESULT_REJECTED,    // the address is refused
  RESULT_SUCCEEDED,
  RESULT_THROTTLED,  // the daily limit is reached
};

using ReportParameters = std::vector<std::pair<std::wstring, std::wstring>>;

class CrashReportSender {
 public:
  explicit CrashReportSender(const std::wstring& checkpoint_file);

  // Reports per day; -1 (the default) for no limit.
  void set_max_reports_per_day(int reports) { max_reports_per_day_ = reports; }
  // The host for which plain http is accepted (tests against a loopback collector).
  void set_insecure_test_host(const std::string& host) { insecure_test_host_ = host; }

  // Fields in order, then the files as form fields holding file contents. report_code
  // receives the response body when the report succeeded.
  ReportResult SendCrashReport(const std::wstring& url,
                               const ReportParameters& parameters,
                               const ReportParameters& files,
                               std::wstring* report_code);

  // True for https, and for http to the test host.
  static bool IsAcceptedUrl(const std::string& url, const std::string& insecure_test_host);

 private:
  void ReadCheckpoint();
  void WriteCheckpoint();

  std::string checkpoint_file_;
  std::string insecure_test_host_;
  int max_reports_per_day_ = -1;
  std::string last_date_;
  int reports_sent_ = 0;
};

}  // namespace crashkit
