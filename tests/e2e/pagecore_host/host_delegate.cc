/*
 * Logs what the view reports and acts on just two of the reports. The first load end starts a
 * repeating timer that keeps saving the window's picture, if a path was given, and the close of
 * the browser ends the message loop, which lets main() go on to its clean-up. The log and the
 * window are borrowed and must outlive this object's calls.
 */
#include "tests/e2e/pagecore_host/host_delegate.h"

#include <cstdio>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ceflib/common/browser/cef_manager.h"

namespace pagecore_host {
namespace {

// Int and Bool give bare JSON values, which the log writes without quotes.
std::string Int(int value) {
  return std::to_string(value);
}

std::string Bool(bool value) {
  return value ? "true" : "false";
}

// The page paints after its load ends, later on a busy machine: the screenshot is taken
// again at this interval for as long as the host runs.
constexpr int kScreenshotIntervalMs = 250;

}  // namespace

HostDelegate::HostDelegate(EventLog* log, QWidget* window, std::string screenshot_path)
    : log_(log), window_(window), screenshot_path_(std::move(screenshot_path)) {}

void HostDelegate::OnBrowserCreated(int browser_id) {
  log_->Write("OnBrowserCreated", {{"id", Int(browser_id)}});
}

void HostDelegate::OnBrowserBeforeClose(int main_browser_id) {
  log_->Write("OnBrowserBeforeClose", {{"id", Int(main_browser_id)}});
  // Logged first, so the close is on record before the loop is told to end.
  CCefManager::getInstance().quitMessageLoop();
}

void HostDelegate::OnBrowserLoadEnd(const char* url, int browser_id, int http_status) {
  log_->Write(
      "OnBrowserLoadEnd",
      {{"url", EventLog::JsonText(url)}, {"id", Int(browser_id)}, {"status", Int(http_status)}});
  // Later load ends, such as a reload, find the flag set and start no second timer. The first
  // picture comes one interval after the load end, not at once.
  if (!screenshot_taken_ && !screenshot_path_.empty()) {
    screenshot_taken_ = true;
    auto* timer = new QTimer(window_);
    // The window owns the timer but the lambda uses this delegate, so the delegate must stay alive
    // for as long as the timer can fire.
    QObject::connect(timer, &QTimer::timeout, [this] { SaveScreenshot(); });
    timer->start(kScreenshotIntervalMs);
  }
}

void HostDelegate::OnBrowserLoadError(int browser_id, const char* url) {
  log_->Write("OnBrowserLoadError", {{"id", Int(browser_id)}, {"url", EventLog::JsonText(url)}});
}

void HostDelegate::OnBrowserLoadFailed(const char* url) {
  log_->Write("OnBrowserLoadFailed", {{"url", EventLog::JsonText(url)}});
}

void HostDelegate::OnRenderCrashed(const char* url) {
  log_->Write("OnRenderCrashed", {{"url", EventLog::JsonText(url)}});
}

void HostDelegate::OnTitleChange(int browser_id, const char* title) {
  log_->Write("OnTitleChange", {{"id", Int(browser_id)}, {"title", EventLog::JsonText(title)}});
}

void HostDelegate::OnFullscreenChange(bool fullscreen) {
  log_->Write("OnFullscreenChange", {{"fullscreen", Bool(fullscreen)}});
}

void HostDelegate::OnCloseAppRequest() {
  log_->Write("OnCloseAppRequest");
}

void HostDelegate::OnClearCache() {
  log_->Write("OnClearCache");
}

void HostDelegate::OnShortcut(bool ctrl, bool shift, bool alt, int key_code) {
  log_->Write(
      "OnShortcut",
      {{"ctrl", Bool(ctrl)}, {"shift", Bool(shift)}, {"alt", Bool(alt)}, {"key", Int(key_code)}});
}

void HostDelegate::OnWindowClose() {
  log_->Write("OnWindowClose");
}

void HostDelegate::OnDisableGpu(bool disable) {
  log_->Write("OnDisableGpu", {{"disable", Bool(disable)}});
}

void HostDelegate::OnLoadingProgress(double progress) {
  // std::to_string writes six decimals, so a finished load is logged as 1.000000, the text the
  // end-to-end test looks for.
  log_->Write("OnLoadingProgress", {{"progress", std::to_string(progress)}});
}

void HostDelegate::SaveScreenshot() {
  // Written beside and renamed over, so a reader never sees half a file.
  const std::string partial = screenshot_path_ + ".partial";
  QScreen* screen = QGuiApplication::primaryScreen();
  // The format is named because the .partial ending doesn't tell Qt which one to use. The rename
  // runs only after a complete save, so a failed attempt leaves the previous picture in place.
  const bool saved =
      screen && screen->grabWindow(window_->winId()).save(QString::fromStdString(partial), "PNG") &&
      std::rename(partial.c_str(), screenshot_path_.c_str()) == 0;
  // Only the first attempt is logged, whether it worked or not; later ones replace the file
  // silently, so the log line doesn't mean that the page has been painted.
  if (screenshot_logged_)
    return;
  screenshot_logged_ = true;
  log_->Write("screenshot",
              {{"file", EventLog::JsonText(screenshot_path_.c_str())}, {"saved", Bool(saved)}});
}

}  // namespace pagecore_host
