// The QtWebEngine browser layer end to end, under Xvfb: one layer start for the whole
// program, real pages from the loopback HTTP server, a custom scheme, a self-signed HTTPS
// server (openssl s_server), a stand-in pagehost child, the window grabbed to a PNG.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/os/process.h"
#include "base/os/x_display.h"
#include "browser/tests/layer_test_client.h"
#include "browser/tests/layer_test_support.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_scheme.h"
#include "include/cef_urlrequest.h"
#include "include/cefshim/browser_options.h"
#include "include/cefshim/window_ops.h"
#include "include/wrapper/cef_closure_task.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wall_clock_shift.h"

// Last: Xlib defines macros (Status, None, Bool) that clash with names above.
#include <X11/Xlib.h>
#undef KeyPress
#undef KeyRelease

// QtWebEngine's own threads keep allocations until the process ends; leak checks would
// report them, memory errors are still caught.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

using layertest::ProgramDir;
using layertest::TestClient;
using layertest::WaitFor;

// ---------------------------------------------------------------------------------------
// The application: switches, schemes, child-process hooks.

class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitch("ignore-certificate-errors");
    command_line->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
    command_line->AppendSwitch("disable-pinch");
  }
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override {
    registrar->AddCustomScheme("coursehttp",
                               CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override { context_initialized = CefCurrentlyOn(TID_UI); }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {
    ++child_launches;
    command_line->AppendSwitchWithValue("--ipcuuid", "uuid-for-test");
    command_line->AppendSwitchWithValue("--mainprocessid", std::to_string(getpid()));
  }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    extra_info->SetString(0, "{\"cloud\":1}");
    extra_info->SetBool(1, true);
  }

  bool context_initialized = false;
  int child_launches = 0;
  IMPLEMENT_REFCOUNTING(TestApp);
};

// ---------------------------------------------------------------------------------------
// The custom scheme's handler: serves a small page, asynchronously for "/async".

class PageHandler : public CefResourceHandler {
 public:
  explicit PageHandler(std::string body) : body_(std::move(body)) {}
  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
    url_ = request->GetURL().ToString();
    method_ = request->GetMethod().ToString();
    on_io_ = CefCurrentlyOn(TID_IO);
    if (url_.find("/async") != std::string::npos) {
      CefPostDelayedTask(
          TID_IO, [callback] { callback->Continue(); }, 20);
    } else {
      callback->Continue();
    }
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override {
    response->SetMimeType("text/html");
    response->SetStatus(200);
    response_length = static_cast<int64_t>(body_.size());
  }
  bool Read(void* data_out,
            int bytes_to_read,
            int& bytes_read,
            CefRefPtr<CefResourceReadCallback> callback) override {
    const size_t left = body_.size() - offset_;
    if (left == 0) {
      bytes_read = 0;
      return false;
    }
    const size_t n = std::min(left, static_cast<size_t>(bytes_to_read));
    memcpy(data_out, body_.data() + offset_, n);
    offset_ += n;
    bytes_read = static_cast<int>(n);
    return true;
  }
  void Cancel() override {}

  static std::string url_, method_;
  static bool on_io_;

 private:
  std::string body_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};
std::string PageHandler::url_;
std::string PageHandler::method_;
bool PageHandler::on_io_ = false;

class PageFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    return new PageHandler(
        "<html><head><title>Scheme page</title></head>"
        "<body style='margin:0;background:#0000ff'>scheme</body></html>");
  }
  IMPLEMENT_REFCOUNTING(PageFactory);
};

// ---------------------------------------------------------------------------------------

class CookieCollector : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override {
    cookies.push_back({cookie.name.ToString(), cookie.value.ToString()});
    return true;
  }
  std::vector<std::pair<std::string, std::string>> cookies;
  IMPLEMENT_REFCOUNTING(CookieCollector);
};

// Keeps what a frame hands a string visitor (page source or text).
class StringCollector : public CefStringVisitor {
 public:
  void Visit(const CefString& string) override {
    text = string.ToString();
    visited = true;
  }
  std::string text;
  bool visited = false;
  IMPLEMENT_REFCOUNTING(StringCollector);
};

class SetCookieDone : public CefSetCookieCallback {
 public:
  void OnComplete(bool success) override {
    done = true;
    ok = success;
  }
  bool done = false, ok = false;
  IMPLEMENT_REFCOUNTING(SetCookieDone);
};

class DeleteCookiesDone : public CefDeleteCookiesCallback {
 public:
  void OnComplete(int num_deleted) override { deleted = num_deleted; }
  int deleted = -1;
  IMPLEMENT_REFCOUNTING(DeleteCookiesDone);
};

class RequestClient : public CefURLRequestClient {
 public:
  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    complete = true;
    status = request->GetRequestStatus();
    error = request->GetRequestError();
    if (request->GetResponse())
      http_status = request->GetResponse()->GetStatus();
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t length) override {
    body.append(static_cast<const char*>(data), length);
  }
  bool GetAuthCredentials(bool,
                          const CefString&,
                          int,
                          const CefString&,
                          const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }
  bool complete = false;
  int status = 0, error = 0, http_status = 0;
  std::string body;
  IMPLEMENT_REFCOUNTING(RequestClient);
};

// One layer start shared by every test of the program.
using Shared = layertest::SharedLayer<TestApp, TestClient>;
Shared* g = nullptr;
int g_argc = 1;
char g_arg0[] = "cefshim_browser_test";
char* g_argv[] = {g_arg0, nullptr};

// "/课件/" as a request line carries it.
const char kLessonFolder[] = "/%E8%AF%BE%E4%BB%B6/";

const char kMainPage[] =
    "<html><head><title>Hello</title></head>"
    "<body style='margin:0;background:#ffffff'>"
    "<div id='box' style='position:absolute;left:40px;top:40px;width:100px;height:100px;"
    "background:#00ff00'></div></body></html>";

class BrowserLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g = new Shared;
    g->server.SetHandler([](const testsupport::RecordedRequest& r) {
      testsupport::Reply reply;
      if (r.path == "/") {
        reply.body = kMainPage;
        reply.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "session=abc; Path=/"}};
      } else if (r.path == "/popup") {
        reply.body = "<html><head><title>Popup</title></head><body>popup</body></html>";
        reply.headers = {{"Content-Type", "text/html"}};
      } else if (r.path == "/file.bin") {
        reply.body = std::string(300000, 'x');
        reply.headers = {{"Content-Type", "application/octet-stream"},
                         {"Content-Disposition", "attachment; filename=\"file.bin\""}};
      } else if (r.path.rfind(kLessonFolder, 0) == 0) {
        // Files below a folder with a non-ASCII name; "hang" ones never answer.
        if (r.path.find("hang") != std::string::npos) {
          reply.hang = true;
        } else {
          reply.body = std::string(5000, 'z');
          reply.headers = {{"Content-Type", "application/octet-stream"}};
        }
      } else if (r.path == "/slow.bin") {
        // About three seconds of 64 KiB pieces.
        reply.generated_size = 60 * testsupport::Reply::kPieceBytes;
        reply.piece_delay_ms = 50;
        reply.headers = {{"Content-Type", "application/octet-stream"},
                         {"Content-Disposition", "attachment; filename=\"slow.bin\""}};
      } else if (r.path == "/get-file") {
        reply.status = 302;
        reply.headers = {{"Location", "/file.bin"}};
      } else if (r.path == "/routing") {
        reply.body =
            "<html><head><script src='/routed.js'></script><script src='/fallback.js'></script>"
            "</head><body>routing</body></html>";
        reply.headers = {{"Content-Type", "text/html"}};
      } else if (r.path == "/fallback.js") {
        reply.body = "document.title += ' fallback';";
        reply.headers = {{"Content-Type", "application/javascript"}};
      } else if (r.path == "/visibility") {
        reply.body =
            "<html><body><script>document.title = 'seen ' + document.visibilityState;"
            "</script></body></html>";
        reply.headers = {{"Content-Type", "text/html"}};
      } else if (r.path == "/file-input") {
        // A file field over the whole page: a click anywhere opens the file dialog.
        reply.body =
            "<html><head><title>File field</title></head><body style='margin:0'>"
            "<input type='file' style='position:absolute;left:0;top:0;width:100%;"
            "height:100%'><script>requestAnimationFrame(function () {"
            "requestAnimationFrame(function () { document.title = 'File field shown'; });"
            "});</script></body></html>";
        reply.headers = {{"Content-Type", "text/html"}};
      } else if (r.path == "/alert") {
        reply.body =
            "<html><head><title>Alert</title></head><body>"
            "<script>setTimeout(function () { alert('hello'); }, 0);</script></body></html>";
        reply.headers = {{"Content-Type", "text/html"}};
      } else if (r.path == "/data") {
        reply.body = "payload";
        reply.headers = {{"Content-Type", "text/plain"}};
      } else if (r.path == "/silent") {
        reply.hang = true;
      } else {
        reply.status = 404;
        reply.body = "missing";
      }
      return reply;
    });
    // Refused switches in the environment's flags go; the others stay.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--disable-web-security -ignore-certificate-errors --force-color-profile=srgb "
           "--remote-debugging-port=9333",
           1);
    ASSERT_TRUE(g->Start(g_argc, g_argv, "cefshim_test_pagehost", 400, 300, [] {
      return CefRegisterSchemeHandlerFactory("coursehttp", "", new PageFactory);
    }));
  }

  static void TearDownTestSuite() {
    g->Stop();
    delete g;
    g = nullptr;
  }

  static bool LoadedWithStatus(const std::string& url, int status) {
    for (const auto& end : g->client->load_ends) {
      if (end.first == url && end.second == status)
        return true;
    }
    return false;
  }
  // A browser of |path| at 200 x 150 in |host|.
  static CefRefPtr<CefBrowser> OpenIn(QWidget* host, const std::string& path) {
    CefWindowInfo info;
    info.SetAsChild(static_cast<CefWindowHandle>(host->winId()), CefRect(0, 0, 200, 150));
    return CefBrowserHost::CreateBrowserSync(info, g->client.get(), g->server.Url(path),
                                             CefBrowserSettings(), nullptr, nullptr);
  }
  static bool CloseReported(int id) {
    const auto& v = g->client->before_close;
    return std::find(v.begin(), v.end(), id) != v.end();
  }
  // Whether |dialog| is still shown; ends it if so, so that its loop returns.
  static bool EndIfShown(const QPointer<QWidget>& dialog) {
    if (!dialog || !dialog->isVisible())
      return false;
    if (auto* d = qobject_cast<QDialog*>(dialog.data()))
      d->reject();
    return true;
  }
  static bool HasTitle(const std::string& title) {
    const auto& t = g->client->titles;
    return std::find(t.begin(), t.end(), title) != t.end();
  }
};

TEST_F(BrowserLayerTest, StartsUpAndLoadsThePageIntoTheChildWindow) {
  EXPECT_TRUE(g->app->context_initialized);
  EXPECT_TRUE(g->client->ui_thread_ok);
  ASSERT_TRUE(WaitFor([] { return LoadedWithStatus(g->server.Url("/"), 200); }));
  EXPECT_FALSE(g->client->load_starts.empty());
  EXPECT_TRUE(WaitFor([] { return HasTitle("Hello"); }));
  ASSERT_FALSE(g->client->progress_values.empty());
  EXPECT_DOUBLE_EQ(g->client->progress_values.back(), 1.0);
  EXPECT_GE(g->client->loads_complete, 1);
  EXPECT_EQ(g->browser->GetMainFrame()->GetURL().ToString(), g->server.Url("/"));
  EXPECT_GT(g->browser->GetIdentifier(), 0);

  // The view is a child of the given window: grab the window and find the green box.
  const std::string png = g->temp->path() + "/window.png";
  bool green = false;
  WaitFor([&] {
    QImage image = g->window->grab().toImage();
    image.save(QString::fromStdString(png), "PNG");
    green = QImage(QString::fromStdString(png)).pixelColor(90, 90) == QColor(0, 255, 0);
    return green;
  });
  EXPECT_TRUE(green);
  const QImage saved(QString::fromStdString(png));
  EXPECT_EQ(saved.pixelColor(200, 200), QColor(255, 255, 255));
}

TEST_F(BrowserLayerTest, RefusedSwitchesOfTheEnvironmentAreDropped) {
  const char* flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ASSERT_NE(flags, nullptr);
  const std::string text = flags;
  for (const char* refused :
       {"disable-web-security", "ignore-certificate-errors", "remote-debugging-port"})
    EXPECT_EQ(text.find(refused), std::string::npos) << text;
  EXPECT_NE(text.find("--force-color-profile=srgb"), std::string::npos) << text;
  EXPECT_NE(text.find("--disable-pinch"), std::string::npos) << text;
}

TEST_F(BrowserLayerTest, RunsTheMessageLoopUntilQuitFromAnyThread) {
  bool ui_ran_on_ui = false, io_ran_on_io = false;
  ASSERT_TRUE(CefPostDelayedTask(
      TID_UI,
      [&] {
        ui_ran_on_ui = CefCurrentlyOn(TID_UI) && !CefCurrentlyOn(TID_IO);
        CefPostTask(TID_IO, [&] {
          io_ran_on_io = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
          CefQuitMessageLoop();  // from the IO thread
        });
      },
      10));
  CefRunMessageLoop();
  EXPECT_TRUE(ui_ran_on_ui);
  EXPECT_TRUE(io_ran_on_io);
}

TEST_F(BrowserLayerTest, ServesARegisteredCustomSchemeFromTheIoThread) {
  const std::string url = "coursehttp://course/async/index.html";
  g->browser->GetMainFrame()->LoadURL(url);
  ASSERT_TRUE(WaitFor([&] { return LoadedWithStatus(url, 200); }));
  EXPECT_TRUE(WaitFor([] { return HasTitle("Scheme page"); }));
  EXPECT_EQ(PageHandler::url_, url);
  EXPECT_EQ(PageHandler::method_, "GET");
  EXPECT_TRUE(PageHandler::on_io_);
}

TEST_F(BrowserLayerTest, RoutesSubResourcesToTheResourceHandler) {
  const std::string url = g->server.Url("/routing");
  g->browser->GetMainFrame()->LoadURL(url);
  ASSERT_TRUE(WaitFor([&] { return LoadedWithStatus(url, 200); }));
  // The first script came from the handler, the second from the network after the
  // handler's fallback redirect (which passed the router once, without looping).
  EXPECT_TRUE(WaitFor([] { return HasTitle("routed fallback"); }));
  int routed = 0, fallback = 0;
  for (const auto& r : g->server.Requests()) {
    routed += r.path == "/routed.js";
    fallback += r.path == "/fallback.js";
  }
  EXPECT_EQ(routed, 0);
  EXPECT_EQ(fallback, 1);
  // The navigation itself never reached the handler.
  for (const auto& asked : g->client->router->asked)
    EXPECT_NE(asked, url);
}

TEST_F(BrowserLayerTest, ReportsKeysBeforeThePage) {
  g->browser->GetMainFrame()->LoadURL(g->server.Url("/"));
  ASSERT_TRUE(WaitFor([] { return HasTitle("Hello"); }));
  g->browser->GetHost()->SetFocus(true);
  g->client->key_events.clear();
  QWidget* target = QApplication::focusWidget();
  if (!target) {
    QWebEngineView* view = g->window->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    target = view->focusProxy() ? view->focusProxy() : view;
  }
  ASSERT_NE(target, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, "I");
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, "I");
  QApplication::sendEvent(target, &release);
  ASSERT_GE(g->client->key_events.size(), 2u);
  const CefKeyEvent& down = g->client->key_events.front();
  EXPECT_EQ(down.type, KEYEVENT_RAWKEYDOWN);
  EXPECT_EQ(down.windows_key_code, 73);
  EXPECT_EQ(down.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN),
            static_cast<uint32_t>(EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN));
  EXPECT_EQ(g->client->key_events.back().type, KEYEVENT_KEYUP);
}

TEST_F(BrowserLayerTest, HandsThePageSourceAndTextToVisitors) {
  CefRefPtr<CefFrame> frame = g->browser->GetMainFrame();
  const std::string url = g->server.Url("/");
  const size_t ends_before = g->client->load_ends.size();
  frame->LoadURL(url);
  ASSERT_TRUE(WaitFor([&] {
    const auto& ends = g->client->load_ends;
    return ends.size() > ends_before && ends.back().first == url && ends.back().second == 200;
  }));
  // Without a visitor nothing is asked of the page.
  frame->GetSource(nullptr);
  frame->GetText(nullptr);
  CefRefPtr<StringCollector> source = new StringCollector;
  CefRefPtr<StringCollector> text = new StringCollector;
  frame->GetSource(source);
  frame->GetText(text);
  ASSERT_TRUE(WaitFor([&] { return source->visited && text->visited; }));
  EXPECT_NE(source->text.find("<title>Hello</title>"), std::string::npos) << source->text;
  EXPECT_NE(source->text.find("id=\"box\""), std::string::npos) << source->text;
  // The text is the page's rendered text: no markup, and the title is not part of it.
  EXPECT_EQ(text->text.find('<'), std::string::npos) << text->text;
  EXPECT_EQ(text->text.find("Hello"), std::string::npos) << text->text;
}

TEST_F(BrowserLayerTest, ZoomsByLevelsOfOnePointTwo) {
  CefRefPtr<CefBrowserHost> host = g->browser->GetHost();
  const double level = std::log(0.5) / std::log(1.2);
  host->SetZoomLevel(level);
  EXPECT_NEAR(host->GetZoomLevel(), level, 1e-9);
  // The page now lays out twice as wide.
  EXPECT_TRUE(WaitFor([] {
    g->browser->GetMainFrame()->ExecuteJavaScript("document.title = 'w' + window.innerWidth", "",
                                                  0);
    return WaitFor([] { return HasTitle("w800"); }, 200);
  }));
  host->SetZoomLevel(0.0);
  EXPECT_NEAR(host->GetZoomLevel(), 0.0, 1e-9);
}

TEST_F(BrowserLayerTest, MirrorsCookiesAndSetsAndDeletesThem) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  const std::string url = g->server.Url("/");
  // The page's own cookie reaches the mirror.
  CefRefPtr<CookieCollector> seen;
  ASSERT_TRUE(WaitFor([&] {
    seen = new CookieCollector;
    manager->VisitUrlCookies(url, true, seen.get());  // on the UI thread: visited at once
    return !seen->cookies.empty();
  }));
  EXPECT_EQ(seen->cookies.front(), std::make_pair(std::string("session"), std::string("abc")));

  CefCookie cookie;
  cookie.name = "lesson";
  cookie.value = "42";
  CefRefPtr<SetCookieDone> set_done(new SetCookieDone);
  ASSERT_TRUE(manager->SetCookie(url, cookie, set_done.get()));
  ASSERT_TRUE(WaitFor([&] { return set_done->done; }));
  EXPECT_TRUE(set_done->ok);
  CefRefPtr<CookieCollector> after_set(new CookieCollector);
  manager->VisitUrlCookies(url, true, after_set.get());
  EXPECT_EQ(after_set->cookies.size(), 2u);
  // Another host sees neither.
  CefRefPtr<CookieCollector> other(new CookieCollector);
  manager->VisitUrlCookies("http://localhost:1/", true, other.get());
  EXPECT_TRUE(other->cookies.empty());
  // A cookie for a foreign domain is refused.
  CefCookie foreign = cookie;
  foreign.domain = ".example.com";
  EXPECT_FALSE(manager->SetCookie(url, foreign, nullptr));

  CefRefPtr<DeleteCookiesDone> deleted(new DeleteCookiesDone);
  ASSERT_TRUE(manager->DeleteCookies(url, "lesson", deleted.get()));
  ASSERT_TRUE(WaitFor([&] { return deleted->deleted >= 0; }));
  EXPECT_EQ(deleted->deleted, 1);
  CefRefPtr<CookieCollector> after_delete(new CookieCollector);
  manager->VisitUrlCookies(url, true, after_delete.get());
  EXPECT_EQ(after_delete->cookies.size(), 1u);
}

// A cookie deleted through the manager is gone from the engine's store too, whatever its
// path and secure flag: the engine no longer sends it, so a logout stays a logout (and the
// store, which outlives the run, does not bring the login back at the next start).
TEST_F(BrowserLayerTest, DeletedCookiesAreNoLongerSentWhateverTheirPath) {
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_TRUE(manager);
  CefRefPtr<CefFrame> frame = g->browser->GetMainFrame();
  // The Cookie header of a load of |path| in the page.
  auto sent_to = [&](const std::string& path) {
    const size_t before = g->server.RequestCount();
    frame->LoadURL(g->server.Url(path));
    std::string header = "(no request)";
    WaitFor([&] {
      const std::vector<testsupport::RecordedRequest> requests = g->server.Requests();
      for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].path == path) {
          header = requests[i].Header("Cookie");
          return true;
        }
      }
      return false;
    });
    return header;
  };
  struct Case {
    const char* name;
    const char* url_path;  // the cookie takes this URL's folder as its path
  };
  for (const Case& c : {Case{"top", "/page"}, Case{"deep", "/room/a/page"}}) {
    SCOPED_TRACE(c.name);
    CefCookie cookie;
    cookie.name = c.name;
    cookie.value = "1";
    cookie.has_expires = 1;
    cookie.expires.SetTimeT(time(nullptr) + 3600);
    CefRefPtr<SetCookieDone> set_done(new SetCookieDone);
    ASSERT_TRUE(manager->SetCookie(g->server.Url(c.url_path), cookie, set_done.get()));
    ASSERT_TRUE(WaitFor([&] { return set_done->done; }));
    ASSERT_NE(sent_to(c.url_path).find(std::string(c.name) + "=1"), std::string::npos);

    CefRefPtr<DeleteCookiesDone> deleted(new DeleteCookiesDone);
    ASSERT_TRUE(manager->DeleteCookies(g->server.Url(c.url_path), c.name, deleted.get()));
    ASSERT_TRUE(WaitFor([&] { return deleted->deleted >= 0; }));
    EXPECT_EQ(deleted->deleted, 1);
    std::string header;
    EXPECT_TRUE(WaitFor([&] {
      header = sent_to(c.url_path);
      return header.find(std::string(c.name) + "=") == std::string::npos;
    })) << header;
  }
  // The page this suite's other scenarios expect.
  const size_t ends_before = g->client->load_ends.size();
  frame->LoadURL(g->server.Url("/"));
  ASSERT_TRUE(WaitFor([&] { return g->client->load_ends.size() > ends_before; }));
}

TEST_F(BrowserLayerTest, DownloadsThroughTheHandlerWithTheOriginalUrl) {
  g->client->download_path = g->temp->path() + "/downloads/file.bin.downloading";
  const std::string url = g->server.Url("/get-file");
  g->browser->GetHost()->StartDownload(url);
  ASSERT_TRUE(WaitFor([] { return g->client->download_complete; }));
  ASSERT_EQ(g->client->suggested_names.size(), 1u);
  EXPECT_EQ(g->client->suggested_names.front(), "file.bin");
  EXPECT_GE(g->client->download_updates, 1);
  EXPECT_EQ(g->client->download_original_url, url);
  EXPECT_EQ(g->client->download_full_path, g->client->download_path);
  EXPECT_EQ(g->client->download_received, 300000);
  std::ifstream file(g->client->download_path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<int64_t>(file.tellg()), 300000);
}

// The system clock is stepped back a day while a download runs: its speed is still the rate
// at which its bytes arrive, not 0 until the clock is back where it was.
TEST_F(BrowserLayerTest, DownloadSpeedKeepsToTheBytesWhenTheSystemClockStepsBack) {
  g->client->download_complete = false;
  g->client->download_speeds.clear();
  g->client->download_path = g->temp->path() + "/downloads/slow.bin";
  g->browser->GetHost()->StartDownload(g->server.Url("/slow.bin"));
  ASSERT_TRUE(WaitFor([] {
    const std::vector<int64_t>& speeds = g->client->download_speeds;
    return g->client->download_complete ||
           std::find_if(speeds.begin(), speeds.end(), [](int64_t s) { return s > 0; }) !=
               speeds.end();
  }));
  ASSERT_FALSE(g->client->download_complete);
  testsupport::ShiftWallClockMs(-24 * 3600 * 1000);
  g->client->download_speeds.clear();
  const bool complete = WaitFor([] { return g->client->download_complete; });
  testsupport::ShiftWallClockMs(0);
  ASSERT_TRUE(complete);
  const std::vector<int64_t>& speeds = g->client->download_speeds;
  ASSERT_GE(speeds.size(), 3u);
  // The first report after the step may still span it.
  EXPECT_GT(*std::max_element(speeds.begin() + 1, speeds.end()), 0);
  EXPECT_GT(speeds.back(), 0);
}

// A page may give a download's URL with its non-ASCII characters and spaces escaped or as
// they are. The item reports the very URL it was started with, even while an earlier
// download of the same browser still waits for its server.
TEST_F(BrowserLayerTest, DownloadsOfNonAsciiUrlsKeepTheirOwnOriginalUrl) {
  struct Row {
    const char* hanging;  // started first, never answered
    const char* url;
    const char* suggested;
  };
  const Row rows[] = {
      {"/%E8%AF%BE%E4%BB%B6/hang%201.bin", "/%E8%AF%BE%E4%BB%B6/Jos%C3%A9%20M%C3%BCller.bin",
       "José Müller.bin"},
      {"/课件/hang 2.bin", "/课件/张伟 笔记.bin", "张伟 笔记.bin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    g->client->download_complete = false;
    g->client->download_original_url.clear();
    g->client->suggested_names.clear();
    g->client->download_path = g->temp->path() + "/José Müller 张伟/lesson.bin";
    const std::string hanging = g->server.Url(row.hanging);
    const std::string url = g->server.Url(row.url);
    g->browser->GetHost()->StartDownload(hanging);
    g->browser->GetHost()->StartDownload(url);
    ASSERT_TRUE(WaitFor([] { return g->client->download_complete; }));
    ASSERT_EQ(g->client->suggested_names.size(), 1u);
    EXPECT_EQ(g->client->suggested_names.front(), row.suggested);
    EXPECT_EQ(g->client->download_original_url, url);
    EXPECT_EQ(g->client->download_full_path, g->client->download_path);
    std::ifstream file(g->client->download_path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<int64_t>(file.tellg()), 5000);
  }
}

TEST_F(BrowserLayerTest, OpensPopupsThroughTheLifeSpanHandler) {
  const size_t before = g->client->browsers.size();
  // A refused pop-up makes no browser.
  g->client->block_popups = true;
  const std::string blocked = g->server.Url("/popup?blocked");
  g->browser->GetMainFrame()->ExecuteJavaScript("window.open('" + blocked + "')", "", 0);
  ASSERT_TRUE(WaitFor([] { return !g->client->popup_urls.empty(); }));
  EXPECT_EQ(g->client->popup_urls.back(), blocked);

  g->client->block_popups = false;
  const std::string allowed = g->server.Url("/popup");
  g->browser->GetMainFrame()->ExecuteJavaScript(
      "window.open('" + allowed + "', 'p', 'width=200,height=200')", "", 0);
  ASSERT_TRUE(WaitFor([&] { return g->client->browsers.size() == before + 1; }));
  CefRefPtr<CefBrowser> popup = g->client->browsers.back();
  EXPECT_TRUE(popup->IsPopup());
  EXPECT_EQ(g->client->popup_urls.back(), allowed);
  EXPECT_EQ(g->client->popup_dispositions.back(), WOD_NEW_POPUP);
  EXPECT_TRUE(WaitFor([&] { return LoadedWithStatus(allowed, 200); }));

  const int id = popup->GetIdentifier();
  popup->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(WaitFor([&] {
    const auto& v = g->client->before_close;
    return std::find(v.begin(), v.end(), id) != v.end();
  }));
  const auto& d = g->client->do_close;
  EXPECT_NE(std::find(d.begin(), d.end(), id), d.end());
  EXPECT_EQ(g->client->browsers.size(), before);
  EXPECT_EQ(popup->GetMainFrame(), nullptr);
}

TEST_F(BrowserLayerTest, ExchangesProcessMessagesWithItsPagehost) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("ping");
  message->GetArgumentList()->SetInt(0, 7);
  message->GetArgumentList()->SetDouble(1, 2.0);
  message->GetArgumentList()->SetString(2, "text");
  // Sent from another thread: the frame's sending may be used anywhere.
  CefRefPtr<CefFrame> frame = g->browser->GetMainFrame();
  CefPostTask(TID_IO, [frame, message] { frame->SendProcessMessage(PID_RENDERER, message); });
  ASSERT_TRUE(WaitFor([] { return !g->client->messages.empty(); }));
  CefRefPtr<CefProcessMessage> reply = g->client->messages.back();
  EXPECT_EQ(reply->GetName().ToString(), "ping_reply");
  CefRefPtr<CefListValue> args = reply->GetArgumentList();
  CefRefPtr<CefListValue> echoed = args->GetList(0);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->GetType(0), VTYPE_INT);
  EXPECT_EQ(echoed->GetInt(0), 7);
  EXPECT_EQ(echoed->GetType(1), VTYPE_DOUBLE);
  EXPECT_EQ(echoed->GetString(2).ToString(), "text");
  CefRefPtr<CefListValue> startup = args->GetList(1);
  ASSERT_TRUE(startup);
  EXPECT_EQ(startup->GetString(0).ToString(), "{\"cloud\":1}");
  EXPECT_TRUE(startup->GetBool(1));
  CefRefPtr<CefDictionaryValue> switches = args->GetDictionary(2);
  ASSERT_TRUE(switches);
  EXPECT_EQ(switches->GetString("type").ToString(), "renderer");
  EXPECT_EQ(switches->GetString("ipcuuid").ToString(), "uuid-for-test");
  EXPECT_EQ(switches->GetString("mainprocessid").ToString(), std::to_string(getpid()));
  EXPECT_FALSE(switches->GetString("cefshim-link").ToString().empty());
  const int first_pid = args->GetInt(3);

  // A pagehost that dies is reported like a renderer crash and replaced.
  const size_t terminations = g->client->terminations.size();
  g->browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("die"));
  ASSERT_TRUE(WaitFor([&] { return g->client->terminations.size() > terminations; }));
  EXPECT_EQ(g->client->terminations.back(), TS_PROCESS_WAS_KILLED);
  g->client->messages.clear();
  ASSERT_TRUE(WaitFor([] {
    if (g->client->messages.empty())
      g->browser->GetMainFrame()->SendProcessMessage(PID_RENDERER,
                                                     CefProcessMessage::Create("ping"));
    return !g->client->messages.empty();
  }));
  EXPECT_NE(g->client->messages.back()->GetArgumentList()->GetInt(3), first_pid);
}

// Sends one request of |method| to |url| and waits up to |timeout_ms| for its end; null when
// it could not be made or did not end in time.
CefRefPtr<RequestClient> RequestAndWait(const std::string& url,
                                        const std::string& method,
                                        int timeout_ms = 20000) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod(method);
  CefRefPtr<RequestClient> client(new RequestClient);
  if (!CefURLRequest::Create(request, client.get(), nullptr) ||
      !WaitFor([&] { return client->complete; }, timeout_ms))
    return nullptr;
  return client;
}

TEST_F(BrowserLayerTest, MakesUrlRequestsOverTheNetwork) {
  CefRefPtr<RequestClient> client = RequestAndWait(g->server.Url("/data"), "GET");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->status, UR_SUCCESS);
  EXPECT_EQ(client->http_status, 200);
  EXPECT_EQ(client->body, "payload");

  // Nothing listens on port 1.
  CefRefPtr<RequestClient> refused_client = RequestAndWait("http://127.0.0.1:1/", "GET");
  ASSERT_TRUE(refused_client);
  EXPECT_EQ(refused_client->status, UR_FAILED);
  EXPECT_EQ(refused_client->error, ERR_CONNECTION_REFUSED);
}

// A peer that takes the request and then says nothing, as one does whose network went away
// without a word: the request fails as timed out once nothing has moved for 15 s, instead
// of waiting for good.
TEST_F(BrowserLayerTest, UrlRequestToASilentPeerFailsAsTimedOut) {
  CefRefPtr<RequestClient> client = RequestAndWait(g->server.Url("/silent"), "POST", 60000);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->status, UR_FAILED);
  EXPECT_EQ(client->error, ERR_TIMED_OUT);
}

TEST_F(BrowserLayerTest, LetsCertificateErrorsThroughOnlyForTheTestHost) {
  testsupport::TlsTestServer tls;
  ASSERT_TRUE(tls.Start(g->temp->path()));
  const std::string url = tls.Url();
  // The handler says "continue", but no test host is configured: the request fails.
  g->client->cert_errors.clear();
  g->client->load_errors.clear();
  g->browser->GetMainFrame()->LoadURL(url);
  ASSERT_TRUE(WaitFor([] { return !g->client->cert_errors.empty(); }));
  EXPECT_EQ(g->client->cert_errors.front(), ERR_CERT_AUTHORITY_INVALID);
  ASSERT_FALSE(g->client->cert_subjects.empty());
  EXPECT_EQ(g->client->cert_subjects.back(), "127.0.0.1");
  EXPECT_TRUE(WaitFor([&] { return !g->client->load_errors.empty(); }));
  EXPECT_FALSE(LoadedWithStatus(url, 200));

  // With 127.0.0.1 as the configured test host the same answer lets the page load.
  cefshim::SetTlsInsecureHost("127.0.0.1");
  g->browser->GetMainFrame()->LoadURL(url);
  EXPECT_TRUE(WaitFor([&] { return LoadedWithStatus(url, 200); }));
  cefshim::SetTlsInsecureHost("");
}

TEST_F(BrowserLayerTest, ShowsDevToolsAsABrowserOfTheGivenClient) {
  CefRefPtr<TestClient> tools_client(new TestClient);
  CefWindowInfo info;
  info.SetAsPopup(0, "DevTools");
  g->browser->GetHost()->ShowDevTools(info, tools_client.get(), CefBrowserSettings(),
                                      CefPoint(100, 100));
  ASSERT_TRUE(WaitFor([&] { return !tools_client->browsers.empty(); }));
  EXPECT_TRUE(g->browser->GetHost()->HasDevTools());
  g->browser->GetHost()->CloseDevTools();
  ASSERT_TRUE(WaitFor([&] { return !tools_client->before_close.empty(); }));
  EXPECT_FALSE(g->browser->GetHost()->HasDevTools());
}

// Counts the layer's click notices that reach a widget.
class ClickCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == cefshim::BrowserClickEventType())
      ++clicks;
    return false;
  }
  int clicks = 0;
};

TEST_F(BrowserLayerTest, MovesHidesAndDetachesWindowsByHandle) {
  CefRefPtr<CefBrowserHost> host = g->browser->GetHost();
  const CefWindowHandle handle = host->GetWindowHandle();
  ASSERT_NE(handle, 0u);
  QWebEngineView* view = g->window->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(cefshim::IsWindow(handle));
  EXPECT_TRUE(cefshim::MoveWindow(handle, 10, 20, 200, 100));
  EXPECT_EQ(view->geometry(), QRect(10, 20, 200, 100));
  EXPECT_TRUE(cefshim::ShowWindow(handle, false));
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(cefshim::ShowWindow(handle, true));
  EXPECT_TRUE(cefshim::MoveWindow(handle, 0, 0, 400, 300));

  // A click inside the browser reaches the window that holds it.
  ClickCounter counter;
  g->window->installEventFilter(&counter);
  QWidget* inner = view->focusProxy() ? view->focusProxy() : view;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(inner, &press);
  EXPECT_TRUE(WaitFor([&] { return counter.clicks == 1; }));
  g->window->removeEventFilter(&counter);

  // Windows of other clients go through Xlib.
  Display* display = plat::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Window parent = XCreateSimpleWindow(display, root, 0, 0, 300, 300, 0, 0, 0);
  const Window child = XCreateSimpleWindow(display, parent, 0, 0, 50, 50, 0, 0, 0);
  XSync(display, False);
  EXPECT_TRUE(cefshim::IsWindow(child));
  EXPECT_TRUE(cefshim::MoveWindow(child, 5, 6, 70, 80));
  XSync(display, False);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, child, &attributes);
  EXPECT_EQ(attributes.x, 5);
  EXPECT_EQ(attributes.width, 70);
  EXPECT_EQ(cefshim::DetachWindow(child), parent);
  EXPECT_EQ(cefshim::DetachWindow(child), 0u);  // already top-level
  XDestroyWindow(display, child);
  XDestroyWindow(display, parent);
  XSync(display, False);
  EXPECT_FALSE(cefshim::IsWindow(child));
  EXPECT_FALSE(cefshim::MoveWindow(child, 0, 0, 10, 10));
  XCloseDisplay(display);
}

// A page's file dialog runs a nested event loop inside the engine. A browser that closes
// while the dialog is open (its page answers the close: the page itself is not blocked)
// takes the dialog down with it, and its page and view go only once the dialog's loop has
// returned, never from under it.
TEST_F(BrowserLayerTest, ClosesWhileItsPageHasAFileDialogOpen) {
  // In the test's window, which has the input focus.
  CefRefPtr<CefBrowser> browser = OpenIn(g->window.get(), "/file-input");
  ASSERT_TRUE(browser);
  const int id = browser->GetIdentifier();
  // Drawn, so that the page takes input.
  ASSERT_TRUE(WaitFor([&] { return HasTitle("File field shown"); }));
  QPointer<QWebEngineView> view;
  for (QWebEngineView* candidate : g->window->findChildren<QWebEngineView*>()) {
    if (candidate->page() && candidate->page()->title() == QLatin1String("File field shown"))
      view = candidate;
  }
  ASSERT_TRUE(view);
  ASSERT_TRUE(WaitFor([&] { return view->focusProxy() != nullptr; }));

  // Runs inside the dialog's own loop: asks the browser to close once the dialog is up,
  // then notes whether the dialog outlived the browser.
  QPointer<QWidget> dialog;
  bool close_asked = false;
  bool dialog_outlived_browser = false;
  bool done = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!close_asked) {
      dialog = QApplication::activeModalWidget();
      close_asked = dialog;
      if (close_asked)
        browser->GetHost()->CloseBrowser(false);
      return;
    }
    if (!CloseReported(id))
      return;
    dialog_outlived_browser = EndIfShown(dialog);
    done = true;
    watch.stop();
  });
  watch.start(5);

  QWidget* inner = view->focusProxy();
  const QPointF at(50, 50);
  QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &press);
  QApplication::sendEvent(inner, &release);
  ASSERT_TRUE(WaitFor([&] { return done; }));
  EXPECT_FALSE(dialog_outlived_browser);
  EXPECT_FALSE(browser->GetMainFrame());
  // The dialog's loop has returned: the page and the view are gone now.
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return view.isNull(); }));
}

// The window holding a browser destroyed while the page's alert is up (its nested loop on
// the stack, the page blocked in it): a forced close that ends the alert and keeps the view,
// the alert's parent, until the alert's loop has returned.
TEST_F(BrowserLayerTest, ClosesByForceWhileItsPageShowsAnAlert) {
  auto* host = new QWidget;
  host->resize(200, 150);
  host->show();
  CefRefPtr<CefBrowser> browser = OpenIn(host, "/alert");
  ASSERT_TRUE(browser);
  const int id = browser->GetIdentifier();
  QPointer<QWebEngineView> view = host->findChild<QWebEngineView*>();
  ASSERT_TRUE(view);

  // Runs inside the alert's own loop: the host window goes, and the alert with the browser.
  bool closed_at_once = false;
  bool alert_outlived_browser = false;
  bool done = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QPointer<QWidget> alert = QApplication::activeModalWidget();
    if (!alert)
      return;
    delete host;
    closed_at_once = CloseReported(id);
    alert_outlived_browser = EndIfShown(alert);
    done = true;
    watch.stop();
  });
  watch.start(5);
  ASSERT_TRUE(WaitFor([&] { return done; }));
  EXPECT_TRUE(closed_at_once);
  EXPECT_FALSE(alert_outlived_browser);
  EXPECT_FALSE(browser->GetMainFrame());
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return view.isNull(); }));
}

// A view placed in a hidden window of this process shows once its page's first load has
// ended, or once the window shows; the page counts as visible meanwhile. A view in a
// visible window shows at once.
TEST_F(BrowserLayerTest, ShowsAViewInAHiddenWindowAfterItsFirstLoadOrWithTheWindow) {
  auto open = [](QWindow* host, const std::string& url) {
    host->resize(200, 100);
    host->create();
    CefWindowInfo info;
    info.SetAsChild(static_cast<CefWindowHandle>(host->winId()), CefRect(0, 0, 200, 100));
    return CefBrowserHost::CreateBrowserSync(info, g->client.get(), url, CefBrowserSettings(),
                                             nullptr, nullptr);
  };
  auto view_of = [](const CefRefPtr<CefBrowser>& browser) {
    return QWidget::find(static_cast<WId>(browser->GetHost()->GetWindowHandle()));
  };
  struct Case {
    const char* name;
    bool host_shown_first;
    std::string url;
  };
  const Case cases[] = {
      {"hidden host, page loads", false, g->server.Url("/visibility")},
      {"hidden host, no page, host shows", false, ""},
      {"visible host", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWindow host;
    if (c.host_shown_first)
      host.show();
    CefRefPtr<CefBrowser> browser = open(&host, c.url);
    ASSERT_TRUE(browser);
    QWidget* view = view_of(browser);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isVisible(), c.host_shown_first);
    if (!c.url.empty()) {
      ASSERT_TRUE(WaitFor([&] { return LoadedWithStatus(c.url, 200); }));
      EXPECT_TRUE(WaitFor([&] { return view->isVisible(); }));
      EXPECT_TRUE(HasTitle("seen visible")) << ::testing::PrintToString(g->client->titles);
    } else if (!c.host_shown_first) {
      QApplication::processEvents();
      EXPECT_FALSE(view->isVisible());
      host.show();
      EXPECT_TRUE(WaitFor([&] { return view->isVisible(); }));
    }
    const int id = browser->GetIdentifier();
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor([&] {
      const auto& v = g->client->before_close;
      return std::find(v.begin(), v.end(), id) != v.end();
    }));
  }
}

TEST_F(BrowserLayerTest, ClosesThroughDoCloseAndOnBeforeClose) {
  // A second browser in the same window closes on request ...
  CefWindowInfo info;
  info.SetAsChild(static_cast<CefWindowHandle>(g->window->winId()), CefRect(0, 0, 100, 100));
  CefRefPtr<CefBrowser> second = CefBrowserHost::CreateBrowserSync(
      info, g->client.get(), g->server.Url("/popup"), CefBrowserSettings(), nullptr, nullptr);
  ASSERT_TRUE(second);
  const int id = second->GetIdentifier();
  second->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(WaitFor([&] {
    const auto& v = g->client->before_close;
    return std::find(v.begin(), v.end(), id) != v.end();
  }));
  const auto& d = g->client->do_close;
  EXPECT_NE(std::find(d.begin(), d.end(), id), d.end());
  EXPECT_FALSE(second->GetMainFrame());
  // ... and later calls on it do nothing.
  second->GetHost()->SetZoomLevel(1.0);
  second->Reload();

  // The main browser loses its parent window: a forced close.
  const int main_id = g->browser->GetIdentifier();
  g->window.reset();
  ASSERT_TRUE(WaitFor([&] {
    const auto& v = g->client->before_close;
    return std::find(v.begin(), v.end(), main_id) != v.end();
  }));
  g->browser = nullptr;
}

}  // namespace
