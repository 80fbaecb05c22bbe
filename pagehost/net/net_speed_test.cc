/*
 * Measures download speed by fetching a file through FileDownloader and turning its progress calls
 * into average, lowest and highest rates. TestDownloadSpeed takes the turn under the mutex,
 * transfers with the lock released, and gives the turn back after the final report. The figures of
 * a run live on that call's stack, so OnProgress and Report need no lock for them; the mutex
 * covers the turn, the current receiver and the two settings.
 */
#include "pagehost/net/net_speed_test.h"

#include <chrono>
#include <cmath>

#include "base/common/utf8.h"
#include "base/os/debug_output.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "pagehost/net/file_downloader.h"

namespace {

// A factor from bytes to MiB, to multiply by: 5242880 * kMiB is 5.
constexpr double kMiB = 1.0 / (1024.0 * 1024.0);

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

NetSpeedTest& NetSpeedTest::Instance() {
  static NetSpeedTest* test = new NetSpeedTest();  // lives until exit, never destroyed
  return *test;
}

NetSpeedTest::NetSpeedTest() : NetSpeedTest(Timing()) {}

NetSpeedTest::NetSpeedTest(Timing timing) : timing_(timing) {}

void NetSpeedTest::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
}

void NetSpeedTest::SetDownloadDir(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  download_dir_ = folder;
}

// Reads download_dir_ without locking, so the caller must hold mutex_. "/data" becomes
// "/data/net_speed_test/", with the closing slash that Download needs.
std::string NetSpeedTest::TestFolder() {
  std::string base = download_dir_;
  if (base.empty())
    base = plat::WideToUtf8(util::GetDownloadDir());
  if (!base.empty() && base.back() != '/')
    base += '/';
  return base + "net_speed_test/";
}

bool NetSpeedTest::TestDownloadSpeed(const std::shared_ptr<NetStateChangeCallback>& receiver) {
  std::string url, folder;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!receiver || (busy_ && receiver_ == receiver))
      return false;
    // The wait releases the mutex while it sleeps and tests busy_ again on waking, since another
    // caller may have taken the turn first.
    turn_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    receiver_ = receiver;
    // Copied under the lock, so a setter called during the transfer affects only later tests.
    url = url_.empty() ? util::GetConfigString("speed_test_url") : url_;
    folder = TestFolder();
  }

  util::DeleteFolderFiles(folder);
  util::CreateDirectories(folder);
  Figures figures;
  figures.start_ms = figures.last_report_ms = NowMs();
  plat::DebugOutput("=======>path:" + folder);

  FileDownloader downloader;
  // The result is left unused: stopping at the time limit also makes Download fail, and the
  // figures gathered so far are reported either way.
  downloader.Download(url, folder, [&](double total, double now, double, double) {
    return OnProgress(figures, *receiver, total, now);
  });

  Report(*receiver, figures, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_.reset();
    busy_ = false;
  }
  turn_.notify_one();
  plat::DebugOutput("=======>XXXXXXX");
  return true;
}

int NetSpeedTest::OnProgress(Figures& figures,
                             NetStateChangeCallback& receiver,
                             double total,
                             double now) {
  const int64_t time_ms = NowMs();
  const int64_t elapsed_ms = time_ms - figures.start_ms;
  const int64_t interval_ms = time_ms - figures.last_report_ms;
  // libcurl gives a total of 0 while the size is unknown, which must not count as complete.
  const bool complete = total > 0 && std::fabs(total - now) < 1e-9;
  if (!(elapsed_ms > timing_.limit_ms || interval_ms > timing_.report_interval_ms || complete))
    return 0;
  // libcurl reports completion more than once; a repeat carries no new interval.
  if (complete && now == figures.last_bytes && figures.last_bytes > 0)
    return 0;

  if (elapsed_ms > 0)
    figures.average = now / (elapsed_ms / 1000.0);
  if (interval_ms > 0) {
    // The speed of this interval alone: 10485760 more bytes in 2000 ms is 5242880 per second,
    // reported as 5. The first one sets both min and max, because a min starting at 0 would never
    // be undercut.
    const double speed = std::fabs(now - figures.last_bytes) / (interval_ms / 1000.0);
    if (!figures.measured || speed < figures.min)
      figures.min = speed;
    if (!figures.measured || speed > figures.max)
      figures.max = speed;
    figures.measured = true;
  }
  figures.last_report_ms = time_ms;
  figures.last_bytes = now;
  Report(receiver, figures, false);
  // Past the limit, -1 makes libcurl stop the transfer.
  return elapsed_ms > timing_.limit_ms ? -1 : 0;
}

void NetSpeedTest::Report(NetStateChangeCallback& receiver, const Figures& figures, bool done) {
  receiver.OnSpeedTestResult(done, figures.max * kMiB, figures.min * kMiB, figures.average * kMiB);
}
