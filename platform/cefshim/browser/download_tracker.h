// Downloads: QtWebEngine's download requests reach the browser's CefDownloadHandler
// (OnBeforeDownload to choose the path, OnDownloadUpdated on every change and at least once
// a second while the download runs, with the speed over the last second). UI thread only.
//
// Qt drops a download whose request was not accepted during its signal, so the path must be
// given through the callback while OnBeforeDownload runs; a later answer finds the
// download cancelled.
#pragma once

#include <QPointer>
#include <deque>
#include <map>
#include <memory>
#include <string>

class QWebEngineProfile;
class QWebEngineDownloadItem;
class QTimer;

namespace cefshim {

class DownloadTracker {
 public:
  explicit DownloadTracker(QWebEngineProfile* profile);
  ~DownloadTracker();

  // CefBrowserHost::StartDownload: remembers the URL the download was started with, so the
  // item reports it as its original URL whatever the redirects.
  void ExpectStart(const std::string& url, int browser_id);
  // Stops reporting (CefShutdown).
  void Detach();

  struct Record;

 private:
  void OnRequested(QWebEngineDownloadItem* item);
  void Report(const std::shared_ptr<Record>& record);
  void Tick();

  QPointer<QWebEngineProfile> profile_;
  struct Expected {
    std::string url;      // as given
    std::string encoded;  // escaped, for comparing with the item's URL
    int browser_id;
    int64_t at_ms;
  };
  std::deque<Expected> expected_;
  std::map<uint32_t, std::shared_ptr<Record>> active_;
  QTimer* timer_ = nullptr;
  bool detached_ = false;
};

}  // namespace cefshim
