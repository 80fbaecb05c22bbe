// SimpleHandler: downloads the page asks for with "msg_download_file". The handler keeps one
// record per URL, names the file below the download folder (the page's target path may not
// leave it), watches progress, cancels a stalled or page-cancelled download, checks the
// digest of a finished file on a worker loop and moves it into place, and tells the page
// with "msg_download_file_progress". Downloads the page did not ask for go through the
// engine's save dialog and are not reported.
#include <string>

#include "ceflib/common/browser/download_md5_check.h"
#include "ceflib/common/browser/download_rules.h"
#include "ceflib/common/browser/page_text_rules.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/wrapper/cef_helpers.h"

namespace {

constexpr char kUnknownError[] = "unkonwn error";

std::string DownloadDir() {
  return util::WideToAnsi(util::GetDownloadDir());
}

// The final form of the progress message: [url, false, code, text].
void SendDownloadEnd(CefRefPtr<CefBrowser> browser,
                     const std::string& url,
                     int code,
                     const std::string& text) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(constants::kMsgDownloadFileProgress);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, url);
  args->SetBool(1, false);
  args->SetInt(2, code);
  args->SetString(3, text);
  util::SendProcessMessage(browser, PID_RENDERER, message);
}

}  // namespace

void SimpleHandler::onMsgDownloadFile(CefRefPtr<CefBrowser> browser,
                                      CefProcessId source_process,
                                      CefRefPtr<CefProcessMessage> message,
                                      bool& handled) {
  CEF_REQUIRE_UI_THREAD();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  const std::string url = args->GetString(0).ToString();
  const std::string target_path = args->GetString(1).ToString();
  const std::string md5 = args->GetString(2).ToString();
  util::SCString("SimpleHandler::onMsgDownloadFile", pagecore::SanitizePageLogLine(url));
  int32_t timeout = args->GetInt(3);
  if (timeout == 0)
    timeout = pagecore::kDefaultStallTimeoutMs;
  handled = true;

  if (!pagecore::IsAcceptableTargetPath(target_path)) {
    // A target outside the download folder is never started (and nothing there is touched).
    LogWithLevel(2, "SimpleHandler::onMsgDownloadFile target refused: {}",
                 pagecore::SanitizePageLogLine(target_path));
    SendDownloadEnd(browser, url, 100, kUnknownError);
    return;
  }
  auto it = download_map_.find(url);
  if (it != download_map_.end() && !it->second.cancel_requested) {
    util::DebugPrint("download already exist: %s", url.c_str());
    return;
  }
  DownloadInfo info;
  info.last_progress_time = pagecore::DownloadNowSeconds();
  info.stall_timeout_ms = timeout;
  info.md5 = md5;
  info.target_path = target_path;
  info.request = ++download_requests_;
  download_map_[url] = info;
  // A download still running for the replaced record is no longer the page's.
  download_items_.erase(url);
  if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
    host->StartDownload(url);
  util::DebugPrint("download begin: %s", url.c_str());
}

void SimpleHandler::onMsgDownloadCancel(CefRefPtr<CefBrowser> browser,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message,
                                        bool& handled) {
  CEF_REQUIRE_UI_THREAD();
  const std::string url = message->GetArgumentList()->GetString(0).ToString();
  auto it = download_map_.find(url);
  if (it == download_map_.end()) {
    util::DebugPrint("download not exist: %s", url.c_str());
    return;
  }
  it->second.cancel_requested = true;
  util::DebugPrint("download cancel: %s", url.c_str());
}

void SimpleHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefDownloadItem> download_item,
                                     const CefString& suggested_name,
                                     CefRefPtr<CefBeforeDownloadCallback> callback) {
  CEF_REQUIRE_UI_THREAD();
  if (!download_item || !download_item->IsValid() || !callback)
    return;
  const std::string url = download_item->GetOriginalUrl().ToString();
  auto it = download_map_.find(url);
  auto named = download_items_.find(url);
  if (it == download_map_.end() ||
      (named != download_items_.end() && named->second != download_item->GetId())) {
    // Not one the page asked for: the engine's own dialog.
    callback->Continue(CefString(), true);
    return;
  }
  const std::string dir = DownloadDir();
  pagecore::DownloadTarget target;
  if (!pagecore::ResolveDownloadTarget(dir, suggested_name.ToString(), it->second.target_path,
                                       &target) ||
      !pagecore::CreateTargetFolders(dir, target.folder)) {
    // Without Continue the engine drops the download; the page hears the failure now.
    LogWithLevel(2, "SimpleHandler::OnBeforeDownload no target folder for {}",
                 pagecore::SanitizePageLogLine(it->second.target_path));
    SendDownloadEnd(browser, url, 100, kUnknownError);
    download_map_.erase(it);
    download_items_.erase(url);
    return;
  }
  download_items_[url] = download_item->GetId();
  callback->Continue(target.DownloadingPath(), false);
}

void SimpleHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
  CEF_REQUIRE_UI_THREAD();
  if (!download_item || !download_item->IsValid()) {
    util::DebugPrint("download invalid\n");
    return;
  }
  const std::string url = download_item->GetOriginalUrl().ToString();
  auto it = download_map_.find(url);
  if (it == download_map_.end())
    return;
  auto named = download_items_.find(url);
  if (named == download_items_.end() || named->second != download_item->GetId()) {
    // An earlier download of a URL the page has asked for again (after a cancel), or one
    // whose result is being checked: it is not reported.
    if (download_item->IsInProgress() && callback)
      callback->Cancel();
    return;
  }
  DownloadInfo& info = it->second;
  if (info.cancel_requested && callback)
    callback->Cancel();

  if (download_item->IsInProgress()) {
    const int64_t now = pagecore::DownloadNowSeconds();
    const int64_t speed = download_item->GetCurrentSpeed();
    if (speed == 0 && info.stall_timeout_ms > 0) {
      if (pagecore::IsDownloadStalled(info.last_progress_time, now, info.stall_timeout_ms)) {
        if (callback)
          callback->Cancel();
        SendDownloadEnd(browser, url, 3, "time out");
        download_map_.erase(it);
        download_items_.erase(named);
        return;
      }
    } else {
      info.last_progress_time = now;
    }
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(constants::kMsgDownloadFileProgress);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetString(0, url);
    args->SetBool(1, true);
    args->SetInt(2, pagecore::ClampToInt32(download_item->GetReceivedBytes()));
    args->SetInt(3, pagecore::ClampToInt32(download_item->GetTotalBytes()));
    args->SetInt(4, pagecore::ClampToInt32(speed));
    util::SendProcessMessage(browser, PID_RENDERER, message);
    return;
  }

  if (!download_item->IsComplete()) {
    const bool canceled = download_item->IsCanceled();
    SendDownloadEnd(browser, url, canceled ? 1 : 100, canceled ? "download cancel" : kUnknownError);
    download_map_.erase(it);
    download_items_.erase(named);
    return;
  }

  // Complete: the digest is checked on a worker, the result reported back here. The item is
  // forgotten now, so a repeated end report of it is not handled twice.
  const std::string path = download_item->GetFullPath().ToString();
  download_items_.erase(named);
  CefRefPtr<SimpleHandler> self(this);
  const uint64_t request = info.request;
  pagecore::CheckDownloadMd5(path, info.md5, [self, browser, url, path, request](bool matches) {
    auto record = self->download_map_.find(url);
    if (record != self->download_map_.end() && record->second.request != request) {
      // The page cancelled this download and asked for the URL again while it was checked:
      // the result and the record are the new request's, and its file may be the one at
      // |path| by now.
      util::DebugPrint("download check of a replaced request dropped: %s", url.c_str());
      return;
    }
    int code = 0;
    std::string text;
    if (!matches) {
      code = 2;
      text = "md5 check error";
      util::DeleteFile(util::AnsiToWide(path));
    } else {
      text = pagecore::FinalDownloadPath(path);
      if (text != path) {
        if (util::PathExists(util::AnsiToWide(text)))
          util::DeleteFile(util::AnsiToWide(text));
        if (!util::MoveFile(util::AnsiToWide(path), util::AnsiToWide(text))) {
          // The file is not where the page will look: not a success.
          code = 100;
          text = kUnknownError;
        }
      }
    }
    SendDownloadEnd(browser, url, code, text);
    if (record != self->download_map_.end())
      self->download_map_.erase(record);
  });
}
