// The monitoring side of client::ClientContext: ready-made batches and the start-time
// report of the first lesson page.
#include <cstdint>
#include <limits>

#include "ceflib/common/browser/net/batch_log.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/system_info.h"
#include "ceflib/common/util/text_time.h"
#include "ceflib/common/util/url_requester.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace client {
namespace {

// Timings beyond ten minutes are not start-up timings.
constexpr uint64_t kMaxStartTimeMs = 600000;

// Describes the machine and user behind a start-time record. Every value is text, which is why
// total_memory goes through to_string; the numbers measured belong in the metrics dictionary
// instead.
CefRefPtr<CefDictionaryValue> StartTimeCategory() {
  const comm::SystemInfo& info = comm::GetSystemInfo();
  CefRefPtr<CefDictionaryValue> category = CefDictionaryValue::Create();
  category->SetString("os_type", "win");
  category->SetString("os_version", util::GetOSVersion());
  category->SetString("cpu_type", info.GetCpuName());
  category->SetString("display_type", info.GetDisplayAdapter());
  category->SetString("total_memory", std::to_string(info.total_memory));
  category->SetString("app_version", util::GetConfigVersion());
  category->SetString("product_type", info.GetManufacturer());
  category->SetString("product_name", info.GetProductName());
  category->SetString("user_id", util::GetUID());
  category->SetString("vesper_web_id", util::GetMachineId());
  return category;
}

std::string StartTimeBatch(CefRefPtr<CefDictionaryValue> metrics) {
  CefRefPtr<CefDictionaryValue> category = StartTimeCategory();
  CefRefPtr<CefListValue> records = CefListValue::Create();
  // The record wants seconds while NowMs counts milliseconds: 1700000000123 becomes 1700000000.
  // Dividing before the cast matters, as the millisecond value would not fit an int.
  records->SetDictionary(0, MetricsRecord(metrics, category, "starttime_report",
                                          static_cast<int>(util::NowMs() / 1000)));
  return BatchLogBody(records);
}

}  // namespace

void ClientContext::PostBatchLog(const std::string& body) {
  const std::string host = util::GetVesperHost();
  if (host.empty())
    return;
  // No completion is passed, so unlike RegisterDevice this post learns nothing of its outcome and
  // is not repeated.
  util::GetUrlRequester()->Post(host + "/log/sentry/v2/api/vesper/batch/", body, util::UrlHeaders(),
                                nullptr);
}

void ClientContext::ReportFirstWebInitLoad(uint64_t delta) {
  // With a start of 1500 and a now of 1000 the unsigned difference is 18446744073709551116, so
  // this one comparison also catches clocks that ran backwards. Exactly 600000 is still reported.
  if (delta > kMaxStartTimeMs)
    return;  // a negative difference arrives as a huge one
  // PostBatchLog tests the host too; testing here avoids gathering the system details for a batch
  // that would not be sent.
  if (util::GetVesperHost().empty())
    return;
  CefRefPtr<CefDictionaryValue> metrics = CefDictionaryValue::Create();
  metrics->SetDouble("firstweb_init_load_time", static_cast<double>(delta));
  PostBatchLog(StartTimeBatch(metrics));
}

void ClientContext::ReportFirstWebTiming(int64_t now) {
  if (first_web_reported_)
    return;
  // Set before the checks below, so the first call uses up the single report even when a missing
  // host or an out-of-range time stops it.
  first_web_reported_ = true;
  if (util::GetVesperHost().empty())
    return;
  // With a browser start at 1000, a load start at 1800 and now at 4000, init is 3000 and load is
  // 2200. A start mark still at 0 makes the difference the whole time since 1970, which the limit
  // below rejects.
  const uint64_t init = static_cast<uint64_t>(now) - static_cast<uint64_t>(browser_start_time_);
  const uint64_t load = static_cast<uint64_t>(now) - static_cast<uint64_t>(load_start_time_);
  const uint64_t on_load = static_cast<uint64_t>(now) - static_cast<uint64_t>(on_load_time_);
  if (init > kMaxStartTimeMs || load > kMaxStartTimeMs)
    return;
  CefRefPtr<CefDictionaryValue> metrics = CefDictionaryValue::Create();
  metrics->SetDouble("firstweb_init_time", static_cast<double>(init));
  metrics->SetDouble("firstweb_load_time", static_cast<double>(load));
  metrics->SetDouble("first_on_load_time", static_cast<double>(on_load));
  PostBatchLog(StartTimeBatch(metrics));
}

// Writes load_start_time_, while SetLoadStartTime below writes on_load_time_. A separate flag, not
// a zero time, tells whether the mark was made. SetBrowserStartTime has to come first, or the
// difference is too large to be reported.
void ClientContext::SetFirstWebInitTime(int64_t now) {
  if (load_start_recorded_)
    return;
  load_start_recorded_ = true;
  load_start_time_ = now;
  ReportFirstWebInitLoad(static_cast<uint64_t>(now) - static_cast<uint64_t>(browser_start_time_));
}

void ClientContext::SetLoadStartTime(int64_t now) {
  if (on_load_recorded_)
    return;
  on_load_recorded_ = true;
  on_load_time_ = now;
}

void ClientContext::MarkLoadFailed() {
  // Claims the timing report as already made, so ReportFirstWebTiming returns at its first test.
  // An init-load report sent earlier is not affected.
  first_web_reported_ = true;
}

// Raises all three flags, so the two setters and ReportFirstWebTiming return at once. Times
// already recorded stay as they are.
void ClientContext::StopStartTimeReports() {
  load_start_recorded_ = true;
  on_load_recorded_ = true;
  first_web_reported_ = true;
}

}  // namespace client
