// SimpleHandler: title, full screen and loading progress.
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/text_time.h"
#include "include/wrapper/cef_helpers.h"

// Passes page display events on to the host delegate, which may already have been released, so
// each call tests it first. The full-screen state is also kept in fullscreen_, where the Escape
// key handling reads it, and the two loading events can report first-page timing when the cloud
// settings switch that on.
void SimpleHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  CEF_REQUIRE_UI_THREAD();
  if (delegate_)
    delegate_->OnTitleChange(browser->GetIdentifier(), title.ToString().c_str());
}

void SimpleHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) {
  CEF_REQUIRE_UI_THREAD();
  util::DebugPrint("OnFullscreenModeChange %d", fullscreen ? 1 : 0);
  if (delegate_) {
    fullscreen_ = fullscreen;
    delegate_->OnFullscreenChange(fullscreen);
  }
}

void SimpleHandler::OnLoadingProgressChange(CefRefPtr<CefBrowser> browser, double progress) {
  CEF_REQUIRE_UI_THREAD();
  const CloudSettings& cloud = ConfigCloud::GetInstance()->common();
  // The report goes out for each event at or past the threshold: with 0.8 set, events at 0.8 and
  // 0.9 both send it.
  if (progress >= cloud.mainpage_load_progress && cloud.starttime_report_enable)
    client::ClientContext::Get()->ReportFirstWebTiming(static_cast<int64_t>(util::NowMs()));
  if (delegate_)
    delegate_->OnLoadingProgress(progress);
}

void SimpleHandler::OnLoadingComplete(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  if (ConfigCloud::GetInstance()->common().starttime_report_enable)
    client::ClientContext::Get()->ReportFirstWebTiming(static_cast<int64_t>(util::NowMs()));
  if (delegate_)
    delegate_->OnLoadingProgress(1.0);
}
