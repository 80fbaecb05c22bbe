// What the browser layer's Xvfb test programs share: waiting on the Qt loop, the folder of
// the test program (where the stand-in pagehosts are built), and starting and ending the
// layer with one browser in a window of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser_impl.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_resource_handler.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace layertest {

// Runs the Qt loop until |done| holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  // Sleeps in the event loop between checks rather than spinning, so waiting tests leave the
  // processor to the browser's own processes; the tick bounds each sleep.
  QTimer tick;
  tick.start(2);
  while (!done()) {
    if (timer.elapsed() > timeout_ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs |code| in |browser|'s main frame and answers its value as text, |none| when no answer
// came in time. The answer may arrive after the wait has given up, so it lands in state of
// its own rather than on the caller's stack.
inline std::string RunScript(CefRefPtr<CefBrowser> browser,
                             const std::string& code,
                             int timeout_ms = 20000,
                             const std::string& none = "<none>") {
  struct Answer {
    bool done = false;
    QVariant value;
  };
  auto answer = std::make_shared<Answer>();
  static_cast<cefshim::BrowserImpl*>(browser.get())
      ->page()
      ->runJavaScript(QString::fromStdString(code), [answer](const QVariant& v) {
        answer->value = v;
        answer->done = true;
      });
  if (!WaitFor([&] { return answer->done; }, timeout_ms))
    return none;
  return answer->value.toString().toStdString();
}

inline std::string ProgramDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  return s.substr(0, s.rfind('/'));
}

// Makes the application and starts the layer with |pagehost| (a program beside the test)
// as the browsers' pagehost.
inline bool StartLayer(int& argc,
                       char** argv,
                       CefRefPtr<CefApp> app,
                       const std::string& cache_path,
                       const std::string& pagehost) {
  CefEnableHighDPISupport();
  new QApplication(argc, argv);
  CefSettings settings;
  settings.cache_path = cache_path;
  settings.browser_subprocess_path = ProgramDir() + "/" + pagehost;
  return CefInitialize(CefMainArgs(argc, argv), settings, app.get(), nullptr);
}

// A window of |width| x |height| with a browser of |client| showing |url| as its child.
inline std::unique_ptr<QWidget> OpenBrowserWindow(CefRefPtr<CefClient> client,
                                                  const std::string& url,
                                                  int width,
                                                  int height) {
  auto window = std::make_unique<QWidget>();
  window->resize(width, height);
  window->show();
  CefWindowInfo info;
  info.SetAsChild(static_cast<CefWindowHandle>(window->winId()), CefRect(0, 0, width, height));
  if (!CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings(), nullptr, nullptr))
    return nullptr;
  return window;
}

// Closes |browser|, waits (briefly) until |closed| holds, then ends the layer, the window
// and the application.
inline void StopLayer(CefRefPtr<CefBrowser>& browser,
                      const std::function<bool()>& closed,
                      std::unique_ptr<QWidget>& window) {
  if (browser)
    browser->GetHost()->CloseBrowser(true);
  WaitFor(closed, 5000);
  browser = nullptr;
  CefShutdown();
  window.reset();
  delete qApp;
}

// One layer start shared by every test of a program: a temporary folder (the cache goes in
// it), a loopback server, the application, and one browser of |Client| (which lists its
// browsers in |browsers|) in a window of the test's own. Derive the program's shared state
// from it, set the server's handler, then Start in SetUpTestSuite and Stop in
// TearDownTestSuite.
template <typename App, typename Client>
struct SharedLayer {
  std::unique_ptr<testsupport::TempDir> temp = std::make_unique<testsupport::TempDir>();
  testsupport::LoopbackHttpServer server;
  CefRefPtr<App> app = new App;
  CefRefPtr<Client> client;
  std::unique_ptr<QWidget> window;
  CefRefPtr<CefBrowser> browser;

  // Starts the server, the layer with |pagehost| (a program beside the test) and, after
  // |before_browser| (scheme handler factories and the like), one browser showing the
  // server's "/" in a window of |width| x |height|.
  ::testing::AssertionResult Start(int& argc,
                                   char** argv,
                                   const std::string& pagehost,
                                   int width,
                                   int height,
                                   const std::function<bool()>& before_browser = nullptr) {
    if (!server.Start())
      return ::testing::AssertionFailure() << "the loopback server did not start";
    if (!StartLayer(argc, argv, app.get(), temp->path() + "/cache", pagehost))
      return ::testing::AssertionFailure() << "the layer did not start";
    if (before_browser && !before_browser())
      return ::testing::AssertionFailure() << "the set-up before the browser failed";
    client = new Client;
    window = OpenBrowserWindow(client.get(), server.Url("/"), width, height);
    if (!window)
      return ::testing::AssertionFailure() << "no browser was created";
    if (!WaitFor([this] { return !client->browsers.empty(); }))
      return ::testing::AssertionFailure() << "the browser did not come up";
    browser = client->browsers.front();
    return ::testing::AssertionSuccess();
  }

  // Closes the browser, then ends the layer, the window and the application.
  void Stop() {
    StopLayer(
        browser, [this] { return !client || client->browsers.empty(); }, window);
    client = nullptr;
    app = nullptr;
  }
};

// Serves one text body of |mime_type| at once; with |fallback_url| it redirects there
// instead (gives the request back to the network).
class TextResource : public CefResourceHandler {
 public:
  TextResource(std::string body, std::string mime_type, std::string fallback_url = std::string())
      : body_(std::move(body)),
        mime_type_(std::move(mime_type)),
        fallback_url_(std::move(fallback_url)) {}
  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override {
    if (!fallback_url_.empty()) {
      redirectUrl = fallback_url_;
      return;
    }
    response->SetMimeType(mime_type_);
    response->SetStatus(200);
    response_length = static_cast<int64_t>(body_.size());
  }
  bool Read(void* data_out,
            int bytes_to_read,
            int& bytes_read,
            CefRefPtr<CefResourceReadCallback> callback) override {
    const size_t n = std::min(body_.size() - offset_, static_cast<size_t>(bytes_to_read));
    memcpy(data_out, body_.data() + offset_, n);
    offset_ += n;
    bytes_read = static_cast<int>(n);
    return n > 0;
  }
  void Cancel() override {}

 private:
  std::string body_, mime_type_, fallback_url_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(TextResource);
};

// Has |first| bytes at once and the rest of |total| once |*release| is set (a download
// that stalls until the test lets it go on); the late bytes are read through the
// asynchronous read callback.
class StalledResource : public CefResourceHandler {
 public:
  StalledResource(size_t first, size_t total, std::shared_ptr<std::atomic<bool>> release)
      : first_(first), total_(total), release_(std::move(release)) {}
  bool Open(CefRefPtr<CefRequest> request,
            bool& handle_request,
            CefRefPtr<CefCallback> callback) override {
    handle_request = true;
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override {
    response->SetMimeType("application/octet-stream");
    response_length = static_cast<int64_t>(total_);
  }
  bool Read(void* data_out,
            int bytes_to_read,
            int& bytes_read,
            CefRefPtr<CefResourceReadCallback> callback) override {
    bytes_read = 0;
    if (offset_ >= total_)
      return false;
    const size_t n = std::min(total_ - offset_, static_cast<size_t>(bytes_to_read));
    if (offset_ < first_ || stalled_) {
      const size_t now = offset_ < first_ ? std::min(n, first_ - offset_) : n;
      memset(data_out, 'x', now);
      offset_ += now;
      bytes_read = static_cast<int>(now);
      return true;
    }
    stalled_ = true;
    FinishWhenReleased(this, data_out, n, callback);
    return true;
  }
  void Cancel() override {}

 private:
  // Looks for the release every 10 ms on the IO thread, which it never blocks.
  static void FinishWhenReleased(CefRefPtr<StalledResource> self,
                                 void* data_out,
                                 size_t n,
                                 CefRefPtr<CefResourceReadCallback> callback) {
    CefPostDelayedTask(
        TID_IO,
        [self, data_out, n, callback] {
          if (!self->release_->load()) {
            FinishWhenReleased(self, data_out, n, callback);
            return;
          }
          memset(data_out, 'y', n);
          self->offset_ += n;
          callback->Continue(static_cast<int>(n));
        },
        10);
  }

  const size_t first_;
  const size_t total_;
  const std::shared_ptr<std::atomic<bool>> release_;
  size_t offset_ = 0;
  bool stalled_ = false;
  IMPLEMENT_REFCOUNTING(StalledResource);
};

}  // namespace layertest
