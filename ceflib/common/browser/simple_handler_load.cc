// SimpleHandler: load start, end and error. Only the main frame's events reach the host.
#include <cstdio>
#include <cstdlib>

#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/net_api_monitor.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "include/wrapper/cef_helpers.h"

namespace {

const CloudSettings& Cloud() {
  return ConfigCloud::GetInstance()->common();
}

int64_t Now() {
  return static_cast<int64_t>(util::NowMs());
}

}  // namespace

void SimpleHandler::OnLoadStart(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                TransitionType transition_type) {
  CEF_REQUIRE_UI_THREAD();
  const std::string url = frame->GetURL().ToString();
  util::SC("browser_OnLoadStart", url.c_str());
  // Only the main frame sets the start time, whereas the log line and the event below are sent for
  // subframes too.
  if (frame->IsMain() && Cloud().starttime_report_enable)
    client::ClientContext::Get()->SetLoadStartTime(Now());
  util::TuvoEvent("page_loading_start_cef", util::MapToJson({{"page", url}}));
}

void SimpleHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame,
                              int httpStatusCode) {
  CEF_REQUIRE_UI_THREAD();
  const std::string url = frame->GetURL().ToString();
  // Without a delegate the timing report is skipped along with the host call.
  if (frame->IsMain() && delegate_) {
    if (Cloud().starttime_report_enable)
      client::ClientContext::Get()->ReportFirstWebTiming(Now());
    delegate_->OnBrowserLoadEnd(url.c_str(), browser->GetIdentifier(), httpStatusCode);
  }
  util::SCString("browser_OnLoadEnd", url);
  // The result is "success" whatever the HTTP status: a page answered with 404 ends up here too,
  // and its status goes to the host and the net monitor.
  util::TuvoEvent("page_loading_over_cef", util::MapToJson({{"page", url}, {"result", "success"}}));
  if (Cloud().enable_cef)
    util::NetMonitorAddPageLoad(httpStatusCode, url);
}

void SimpleHandler::OnLoadError(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                ErrorCode errorCode,
                                const CefString& errorText,
                                const CefString& failedUrl) {
  CEF_REQUIRE_UI_THREAD();
  const std::string failed = failedUrl.ToString();
  char text[1024];
  // snprintf cuts a long address to fit and still ends the text with a null. The monitor and the
  // host get the full address.
  std::snprintf(text, sizeof(text), "%d %s", static_cast<int>(errorCode), failed.c_str());
  util::SC("browser_OnLoadError", text);
  util::TuvoEvent("page_loading_over_cef",
                  util::MapToJson({{"page", frame->GetURL().ToString()}, {"result", "fail"}}));
  client::ClientContext::Get()->MarkLoadFailed();
  // Net errors are negative, so they are moved above the HTTP range to share one status field:
  // -105 becomes 105 + 1000 = 1105, which cannot be mistaken for a status such as 404.
  if (Cloud().enable_cef)
    util::NetMonitorAddPageLoad(std::abs(static_cast<int>(errorCode)) + 1000, failed);
  // A navigation replaced or stopped by another one is no failure the host must hear of.
  if (errorCode == ERR_ABORTED)
    return;
  // A failed subframe is logged and monitored, but the host does not show it as a failed page.
  if (frame->IsMain() && delegate_)
    delegate_->OnBrowserLoadError(browser->GetIdentifier(), failed.c_str());
}
