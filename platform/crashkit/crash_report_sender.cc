/*
 * Posts crash reports as multipart forms through libcurl and limits how many go out per day.
 * SendCrashReport screens the URL, restarts the count when the local date changes, applies the
 * limit and then sends; only a 200 answer raises the count and saves it. The checkpoint file
 * carries date and count from one instance to the next: the constructor reads it and each success
 * rewrites it. With an empty checkpoint path the count lives in memory only.
 */
#include "platform/crashkit/crash_report_sender.h"

#include <curl/curl.h>

#include <ctime>
#include <fstream>

#include "base/common/text.h"
#include "base/common/utf8.h"
#include "base/os/private_files.h"

namespace crashkit {
namespace {

size_t CollectBody(void* data, size_t size, size_t count, void* target) {
  // libcurl may deliver the body in several pieces, so each is appended. Returning anything but
  // the full byte count would abort the transfer.
  static_cast<std::string*>(target)->append(static_cast<const char*>(data), size * count);
  return size * count;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

// The host of "scheme://host[:port]/..." in lower case; empty when there is none.
std::string HostOf(const std::string& url, size_t after_scheme) {
  // Port, path, query and fragment are cut off here: "Host:8443/x" yields "host".
  const size_t end = url.find_first_of(":/?#", after_scheme);
  std::string host = url.substr(after_scheme, end == std::string::npos ? end : end - after_scheme);
  if (host.find('@') != std::string::npos)
    return std::string();
  return plat::Lower(host);
}

}  // namespace

CrashReportSender::CrashReportSender(const std::wstring& checkpoint_file)
    : checkpoint_file_(plat::WideToUtf8(checkpoint_file)) {
  ReadCheckpoint();
}

bool CrashReportSender::IsAcceptedUrl(const std::string& url,
                                      const std::string& insecure_test_host) {
  // Eight characters cover the longer of the two prefixes, and folding them lets the scheme appear
  // in any case.
  const std::string lower = plat::Lower(url.substr(0, 8));
  if (lower.rfind("https://", 0) == 0)
    return !HostOf(url, 8).empty();
  if (lower.rfind("http://", 0) == 0 && !insecure_test_host.empty())
    return HostOf(url, 7) == plat::Lower(insecure_test_host);
  return false;
}

void CrashReportSender::ReadCheckpoint() {
  if (checkpoint_file_.empty())
    return;
  std::ifstream in(checkpoint_file_);
  std::string date;
  int count = 0;
  // Both fields must parse before either is taken over; a missing or garbled file leaves the
  // members untouched.
  if (in >> date >> count) {
    last_date_ = date;
    reports_sent_ = count;
  }
}

void CrashReportSender::WriteCheckpoint() {
  if (checkpoint_file_.empty())
    return;
  int error = 0;
  plat::WriteFileReplacing(checkpoint_file_,
                           last_date_ + "\n" + std::to_string(reports_sent_) + "\n", 0600, &error);
}

ReportResult CrashReportSender::SendCrashReport(const std::wstring& url,
                                                const ReportParameters& parameters,
                                                const ReportParameters& files,
                                                std::wstring* report_code) {
  const std::string address = plat::WideToUtf8(url);
  if (!IsAcceptedUrl(address, insecure_test_host_))
    return RESULT_REJECTED;
  const std::string today = Today();
  // Any difference counts as a new day, including a clock set back.
  if (last_date_ != today) {
    last_date_ = today;
    reports_sent_ = 0;
  }
  // A negative limit means no limit and 0 blocks every report. With a limit of 2, the third report
  // of the day is throttled.
  if (max_reports_per_day_ >= 0 && reports_sent_ >= max_reports_per_day_)
    return RESULT_THROTTLED;

  // The function-local static runs libcurl's global setup once, even if several threads arrive
  // together.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  CURL* handle = curl_ready ? curl_easy_init() : nullptr;
  if (!handle)
    return RESULT_FAILED;
  curl_mime* form = curl_mime_init(handle);
  for (const auto& [name, value] : parameters) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, plat::WideToUtf8(name).c_str());
    const std::string text = plat::WideToUtf8(value);
    // libcurl copies the bytes, so text may go out of scope; the explicit size keeps embedded
    // zeros.
    curl_mime_data(part, text.data(), text.size());
  }
  for (const auto& [name, path] : files) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, plat::WideToUtf8(name).c_str());
    // Only the path is stored here; the file is read during the transfer and must still exist
    // then.
    curl_mime_filedata(part, plat::WideToUtf8(path).c_str());
    curl_mime_type(part, "application/octet-stream");
  }
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The handle refers to the form, so the form is freed after it.
  curl_easy_cleanup(handle);
  curl_mime_free(form);
  // Redirects are not followed by default, so a 3xx answer fails here as well. Failed attempts do
  // not use up the daily limit.
  if (code != CURLE_OK || status != 200)
    return RESULT_FAILED;
  ++reports_sent_;
  WriteCheckpoint();
  if (report_code)
    *report_code = plat::Utf8ToWide(body);
  return RESULT_SUCCEEDED;
}

}  // namespace crashkit
