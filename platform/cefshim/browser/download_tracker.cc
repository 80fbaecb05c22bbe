/*
 * Turns Qt download requests into calls on the browser's download handler and keeps reporting
 * until each download ends. A request is matched with an earlier ExpectStart, offered to the
 * handler, and either accepted during that call or cancelled. Accepted downloads live as shared
 * records in |active_|; Qt's signals and a one-second timer both lead to Report, which refreshes
 * the record, tells the handler and removes the record once it has ended. The item objects given
 * to the handler share the record, so they show its current values and outlive the Qt item. Detach
 * cuts the signals and marks the active records invalid.
 */
#include "browser/download_tracker.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

#include "browser/browser_impl.h"
#include "browser/context.h"
#include "include/cef_download_handler.h"
#include "include/cefshim/thread_registry.h"

namespace cefshim {
namespace {

constexpr int kTickMs = 1000;
// Progress signals closer together than this are folded into the next report.
constexpr int64_t kMinReportGapMs = 100;
// A StartDownload whose request never came is forgotten after this long.
constexpr int64_t kExpectationLifetimeMs = 60000;

// A URL with everything that needs it escaped, as the engine sends it.
std::string EncodedUrl(const QUrl& url) {
  return url.toEncoded().toStdString();
}

// Speeds, report gaps and the lifetime of expected starts are timed on the steady clock: a
// step of the system clock must not hold a running download's speed at 0 or expire them.
int64_t NowMs() {
  return SteadyNowMs();
}

}  // namespace

struct DownloadTracker::Record {
  // Becomes null by itself when Qt deletes the item; Refresh then returns early and the values
  // last copied stay readable.
  QPointer<QWebEngineDownloadItem> item;
  uint32_t id = 0;
  int browser_id = 0;
  std::string original_url;
  std::string suggested_name;
  CefTime start_time;
  CefTime end_time;
  // (time, bytes) samples of the last second, for the speed.
  std::deque<std::pair<int64_t, int64_t>> samples;
  int64_t last_report_ms = 0;
  bool ended = false;
  bool valid = true;
  // The last values seen, kept once the Qt item has gone.
  int64_t received = 0;
  int64_t total = -1;
  int state = QWebEngineDownloadItem::DownloadRequested;
  std::string url, full_path, mime;

  void Refresh() {
    if (!item)
      return;
    received = item->receivedBytes();
    total = item->totalBytes();
    state = item->state();
    url = item->url().toString().toStdString();
    mime = item->mimeType().toStdString();
    const QString dir = item->downloadDirectory();
    const QString file = item->downloadFileName();
    if (!file.isEmpty())
      full_path = QDir(dir).filePath(file).toStdString();
  }

  // Bytes per second between the oldest and newest sample. The divisor is at least kTickMs, so a
  // young download is not overstated: 1000 bytes in 500 ms count as 1000 per second, while 5000
  // bytes in 1250 ms give 4000. Fewer than two samples, or no time between them, give 0.
  int64_t Speed() const {
    if (samples.size() < 2)
      return 0;
    const auto& first = samples.front();
    const auto& last = samples.back();
    const int64_t span = last.first - first.first;
    if (span <= 0)
      return 0;
    return (last.second - first.second) * 1000 / std::max<int64_t>(span, kTickMs);
  }
};

namespace {

class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(std::shared_ptr<DownloadTracker::Record> r) : r_(std::move(r)) {}

  bool IsValid() override { return r_->valid; }
  bool IsInProgress() override {
    // A download still waiting for its answer counts as in progress, as does a new record, whose
    // state starts as DownloadRequested.
    return r_->state == QWebEngineDownloadItem::DownloadInProgress ||
           r_->state == QWebEngineDownloadItem::DownloadRequested;
  }
  bool IsComplete() override { return r_->state == QWebEngineDownloadItem::DownloadCompleted; }
  bool IsCanceled() override { return r_->state == QWebEngineDownloadItem::DownloadCancelled; }
  int64_t GetCurrentSpeed() override { return IsInProgress() ? r_->Speed() : 0; }
  int GetPercentComplete() override {
    // An unknown size is negative and an empty file has size 0; both give -1, which also avoids
    // dividing by zero. Otherwise the result is rounded down: 199 of 200 bytes is 99.
    if (r_->total <= 0)
      return -1;
    return static_cast<int>(r_->received * 100 / r_->total);
  }
  int64_t GetTotalBytes() override { return r_->total; }
  int64_t GetReceivedBytes() override { return r_->received; }
  CefTime GetStartTime() override { return r_->start_time; }
  CefTime GetEndTime() override { return r_->end_time; }
  CefString GetFullPath() override { return r_->full_path; }
  uint32_t GetId() override { return r_->id; }
  CefString GetURL() override { return r_->url; }
  CefString GetOriginalUrl() override { return r_->original_url; }
  CefString GetSuggestedFileName() override { return r_->suggested_name; }
  CefString GetContentDisposition() override { return CefString(); }
  CefString GetMimeType() override { return r_->mime; }

 private:
  std::shared_ptr<DownloadTracker::Record> r_;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class BeforeDownloadCallback : public CefBeforeDownloadCallback {
 public:
  explicit BeforeDownloadCallback(QWebEngineDownloadItem* item) : item_(item) {}
  void Continue(const CefString& download_path, bool show_dialog) override {
    // A call from another thread is dropped rather than posted, because a posted answer would come
    // after the request's signal has ended. Only the first answer counts.
    if (!OnUiThread() || !open_ || !item_ || answered_)
      return;
    answered_ = true;
    const std::string path = download_path.ToString();
    // "/tmp/a/b.zip" is split into the folder "/tmp/a", created if missing, and the file name
    // "b.zip". An empty path leaves the folder and name Qt chose.
    if (!path.empty()) {
      const QFileInfo info(QString::fromStdString(path));
      QDir().mkpath(info.absolutePath());
      item_->setDownloadDirectory(info.absolutePath());
      item_->setDownloadFileName(info.fileName());
    }
    // No save dialog exists in this layer; |show_dialog| keeps the default path.
    item_->accept();
  }
  // Ends the window in which Continue is honoured.
  void Close() { open_ = false; }
  bool answered() const { return answered_; }

 private:
  QPointer<QWebEngineDownloadItem> item_;
  bool open_ = true;
  bool answered_ = false;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallback);
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  explicit DownloadItemCallbackImpl(QWebEngineDownloadItem* item) : item_(item) {}
  void Cancel() override {
    Run([](QWebEngineDownloadItem* i) { i->cancel(); });
  }
  void Pause() override {
    Run([](QWebEngineDownloadItem* i) { i->pause(); });
  }
  void Resume() override {
    Run([](QWebEngineDownloadItem* i) { i->resume(); });
  }

 private:
  // The task holds its own QPointer and tests it when it runs, since the item may be deleted
  // between the post and that moment. |op| is a plain function pointer, so the lambdas passed in
  // cannot capture anything.
  void Run(void (*op)(QWebEngineDownloadItem*)) {
    QPointer<QWebEngineDownloadItem> item = item_;
    auto task = [item, op] {
      if (item)
        op(item);
    };
    if (OnUiThread())
      task();
    else
      PostUi(task);
  }
  QPointer<QWebEngineDownloadItem> item_;
  IMPLEMENT_REFCOUNTING(DownloadItemCallbackImpl);
};

}  // namespace

DownloadTracker::DownloadTracker(QWebEngineProfile* profile) : profile_(profile) {
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [this](QWebEngineDownloadItem* item) { OnRequested(item); });
  // The timer is a child of the profile and is deleted with it. It is not started here;
  // OnRequested starts it with the first accepted download.
  timer_ = new QTimer(profile);
  timer_->setInterval(kTickMs);
  QObject::connect(timer_, &QTimer::timeout, [this] { Tick(); });
}

DownloadTracker::~DownloadTracker() {
  Detach();
}

void DownloadTracker::Detach() {
  // Called by the destructor too, so a second call must do nothing.
  if (detached_)
    return;
  detached_ = true;
  if (profile_)
    QObject::disconnect(profile_, &QWebEngineProfile::downloadRequested, nullptr, nullptr);
  if (timer_) {
    timer_->stop();
    QObject::disconnect(timer_, nullptr, nullptr, nullptr);
  }
  for (auto& entry : active_) {
    // Handlers may still hold items that share these records; IsValid answers false for them from
    // now on. The downloads themselves are not cancelled.
    entry.second->valid = false;
    if (entry.second->item)
      QObject::disconnect(entry.second->item, nullptr, nullptr, nullptr);
  }
  active_.clear();
}

void DownloadTracker::ExpectStart(const std::string& url, int browser_id) {
  const int64_t now = NowMs();
  // Entries are appended in time order, so the expired ones are all at the front and the loop can
  // stop at the first that is young enough.
  while (!expected_.empty() && now - expected_.front().at_ms > kExpectationLifetimeMs)
    expected_.pop_front();
  expected_.push_back(
      Expected{url, EncodedUrl(QUrl(QString::fromStdString(url))), browser_id, now});
}

void DownloadTracker::OnRequested(QWebEngineDownloadItem* item) {
  Context* context = Context::Get();
  if (detached_ || !context)
    return;
  auto record = std::make_shared<Record>();
  record->item = item;
  record->id = item->id();
  record->start_time.Now();
  record->suggested_name = item->downloadFileName().toStdString();

  CefRefPtr<BrowserImpl> browser = context->FindBrowserByPage(item->page());
  const std::string url = item->url().toString().toStdString();
  const std::string encoded = EncodedUrl(item->url());
  record->original_url = url;
  // The URL given to StartDownload wins over where redirects led: the same URL first (as
  // shown, or escaped: the escaped form does not depend on whether the caller escaped its
  // non-ASCII characters and spaces), else the oldest one the same browser asked for.
  auto match = expected_.end();
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    // When the page belongs to no known browser, the URL alone decides, and the matched entry then
    // supplies the browser below.
    if ((it->url == url || it->encoded == encoded) &&
        (!browser || it->browser_id == browser->GetIdentifier())) {
      match = it;
      break;
    }
  }
  if (match == expected_.end() && browser) {
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
      if (it->browser_id == browser->GetIdentifier()) {
        match = it;
        break;
      }
    }
  }
  if (match != expected_.end()) {
    record->original_url = match->url;
    if (!browser)
      browser = context->FindBrowser(match->browser_id);
    // Each expectation serves one download. Starting the same URL twice queues two entries, and
    // the older one is used first.
    expected_.erase(match);
  }
  CefRefPtr<CefDownloadHandler> handler;
  if (browser && browser->GetClient())
    handler = browser->GetClient()->GetDownloadHandler();
  // Without a browser or a handler nobody can choose a path, so the download is cancelled. Past
  // this point |browser| is not null, because the handler came from it.
  if (!handler) {
    item->cancel();
    return;
  }
  record->browser_id = browser->GetIdentifier();
  // Fills in URL, size and type before the handler sees the item. The second Refresh, after the
  // answer, picks up the path set by Continue.
  record->Refresh();

  CefRefPtr<BeforeDownloadCallback> callback(new BeforeDownloadCallback(item));
  handler->OnBeforeDownload(browser.get(), new DownloadItemImpl(record), record->suggested_name,
                            callback.get());
  // The handler may keep the callback, so it is closed here to make later calls to Continue do
  // nothing.
  callback->Close();
  if (!callback->answered()) {
    item->cancel();
    return;
  }
  record->Refresh();
  record->samples.emplace_back(NowMs(), record->received);
  active_[record->id] = record;

  // The lambdas hold the record by shared pointer, so it stays alive as long as these connections
  // do, even after it has left |active_|. State changes are reported without the gap check, so the
  // end of a download is not folded away.
  QObject::connect(item, &QWebEngineDownloadItem::downloadProgress, item,
                   [this, record](qint64, qint64) {
                     if (NowMs() - record->last_report_ms >= kMinReportGapMs)
                       Report(record);
                   });
  QObject::connect(item, &QWebEngineDownloadItem::stateChanged, item,
                   [this, record](QWebEngineDownloadItem::DownloadState) { Report(record); });
  QObject::connect(item, &QObject::destroyed, [this, record] {
    record->valid = false;
    active_.erase(record->id);
  });
  if (!timer_->isActive())
    timer_->start();
  Report(record);
}

// |record| must not refer to the pointer stored in |active_|, because the erase at the end would
// destroy it; the callers pass their own copies.
void DownloadTracker::Report(const std::shared_ptr<Record>& record) {
  if (detached_ || record->ended)
    return;
  record->Refresh();
  const int64_t now = NowMs();
  record->samples.emplace_back(now, record->received);
  // Drops the front while the second sample is already a full second old. With samples at 0, 400,
  // 1100 and 1500 ms, the one at 0 goes and the span becomes 1100 ms. At least two samples stay,
  // so a slow download still has a speed.
  while (record->samples.size() > 2 && now - record->samples[1].first >= kTickMs)
    record->samples.pop_front();
  record->last_report_ms = now;
  const bool running = record->state == QWebEngineDownloadItem::DownloadInProgress ||
                       record->state == QWebEngineDownloadItem::DownloadRequested;
  if (!running) {
    // Set before the handler runs, so a signal or tick arriving during or after the final report
    // is ignored.
    record->ended = true;
    record->end_time.Now();
    record->samples.clear();
  }
  Context* context = Context::Get();
  // Looked up by identifier for each report, since the browser may have closed meanwhile; the
  // record is then still updated, but no handler is told.
  CefRefPtr<BrowserImpl> browser = context ? context->FindBrowser(record->browser_id) : nullptr;
  if (browser && browser->GetClient()) {
    if (auto handler = browser->GetClient()->GetDownloadHandler()) {
      handler->OnDownloadUpdated(browser.get(), new DownloadItemImpl(record),
                                 new DownloadItemCallbackImpl(record->item));
    }
  }
  if (record->ended)
    active_.erase(record->id);
}

void DownloadTracker::Tick() {
  // The timer stops itself on the first tick with nothing active, and the next accepted download
  // starts it again.
  if (active_.empty()) {
    timer_->stop();
    return;
  }
  // Report erases ended records from |active_|, which would break a loop running over the map
  // itself, so the loop runs over a copy.
  std::vector<std::shared_ptr<Record>> records;
  for (auto& entry : active_)
    records.push_back(entry.second);
  for (auto& record : records)
    Report(record);
}

}  // namespace cefshim
