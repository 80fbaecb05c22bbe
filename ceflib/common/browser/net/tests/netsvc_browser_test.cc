// The custom-scheme path end to end under Xvfb: a browser of the engine layer loads
// coursehttp://127.0.0.1:<port>/index.html from the loopback server; the page, its 5 MB
// script and its image come through ClientSchemeHandler and the network library. The page's
// state is read over the remote-debugging port with cdp_eval, and the window is grabbed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/os/debug_output.h"
#include "ceflib/common/browser/net/custom_scheme.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "tests/support/cdp_eval.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

// QtWebEngine's own threads keep allocations until the process ends; leak checks would
// report them, memory errors are still caught.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

constexpr size_t kScriptBytes = 5 * 1024 * 1024;
constexpr int kImageWidth = 64;
constexpr int kImageHeight = 48;
const QColor kImageColour(10, 200, 30);

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (timer.elapsed() > timeout_ms)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A 24-bit bottom-up BMP of one colour.
std::string MakeBmp(int width, int height, const QColor& colour) {
  const int row = (width * 3 + 3) & ~3;
  const uint32_t image_size = static_cast<uint32_t>(row * height);
  std::string bmp(54 + image_size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, image_size);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      bmp[at] = static_cast<char>(colour.blue());
      bmp[at + 1] = static_cast<char>(colour.green());
      bmp[at + 2] = static_cast<char>(colour.red());
    }
  }
  return bmp;
}

// A script of |size| bytes: comment lines, then the line that sets the title (it runs only
// when the whole text has arrived and parses).
std::string MakeScript(size_t size) {
  const std::string tail = "document.title = 'script-' + document.scripts.length;\n";
  std::string script;
  script.reserve(size);
  while (script.size() + 80 + tail.size() < size)
    script += "// padding line of the lesson script, " + std::to_string(script.size()) + "\n";
  script.append(size - tail.size() - script.size() - 1, '/');
  script += "\n" + tail;
  return script;
}

class TestApp : public CefApp {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override {
    for (const char* scheme : {"coursehttp", "coursehttps"})
      registrar->AddCustomScheme(scheme,
                                 CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
  }
  IMPLEMENT_REFCOUNTING(TestApp);
};

class TestClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser> b) override { closed = true; }
  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  IMPLEMENT_REFCOUNTING(TestClient);
};

TEST(NetsvcBrowserTest, LoadsAPageItsLargeScriptAndItsImageThroughTheCourseScheme) {
  // The request layer's trace lines, from whatever thread writes them.
  struct Trace {
    std::mutex mutex;
    std::string text;
    int Count(const std::string& what) const {
      int n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
      return n;
    }
  };
  auto trace = std::make_shared<Trace>();
  plat::SetDebugOutputHook([trace](const std::string& line) {
    std::lock_guard<std::mutex> lock(trace->mutex);
    trace->text += line + "\n";
  });
  cloudtest::CloudEnv env;
  testsupport::TempDir cache;
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  testsupport::Reply page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body =
      "<html><head><title>start</title></head>"
      "<body style='margin:0;background:#ffffff'>"
      "<img id='pic' src='pic.bmp' style='position:absolute;left:0;top:0;width:200px;"
      "height:150px'>"
      "<script src='lesson.js'></script></body></html>";
  server.SetReply("/index.html", page);
  testsupport::Reply script;
  script.headers = {{"Content-Type", "application/javascript"}};
  script.body = MakeScript(kScriptBytes);
  server.SetReply("/lesson.js", script);
  testsupport::Reply image;
  image.headers = {{"Content-Type", "image/bmp"}};
  image.body = MakeBmp(kImageWidth, kImageHeight, kImageColour);
  server.SetReply("/pic.bmp", image);

  int argc = 1;
  char arg0[] = "netsvc_browser_test";
  char* argv[] = {arg0, nullptr};
  CefEnableHighDPISupport();
  new QApplication(argc, argv);
  CefSettings settings;
  settings.cache_path = cache.path();
  const int debug_port = FreePort();
  settings.remote_debugging_port = debug_port;
  CefRefPtr<TestApp> app(new TestApp());
  ASSERT_TRUE(CefInitialize(CefMainArgs(argc, argv), settings, app.get(), nullptr));
  client::custom_scheme::RegisterSchemeHandlerFactory();

  auto window = std::make_unique<QWidget>();
  window->resize(400, 300);
  window->show();
  CefWindowInfo info;
  info.SetAsChild(static_cast<CefWindowHandle>(window->winId()), CefRect(0, 0, 400, 300));
  CefRefPtr<TestClient> client(new TestClient());
  const std::string url = "coursehttp://127.0.0.1:" + std::to_string(server.port()) + "/index.html";
  ASSERT_TRUE(
      CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings(), nullptr, nullptr));

  // The script sets the title once all of its 5 MB have arrived and run.
  testsupport::CdpResult title;
  EXPECT_TRUE(WaitFor([&] {
    title = testsupport::CdpEvaluate(debug_port, "document.title", "index.html", 2000);
    return title.ok && title.value == "script-1";
  })) << title.value
      << " " << title.error;
  const testsupport::CdpResult width = testsupport::CdpEvaluate(
      debug_port, "document.getElementById('pic').naturalWidth", "index.html");
  EXPECT_TRUE(width.ok) << width.error;
  EXPECT_EQ(width.value, std::to_string(kImageWidth));
  // The image is drawn: the window shows its colour where the image lies.
  QColor pixel;
  EXPECT_TRUE(WaitFor(
      [&] {
        pixel = window->grab().toImage().pixelColor(100, 75);
        return std::abs(pixel.red() - kImageColour.red()) <= 3 &&
               std::abs(pixel.green() - kImageColour.green()) <= 3 &&
               std::abs(pixel.blue() - kImageColour.blue()) <= 3;
      },
      10000))
      << pixel.name().toStdString();

  // Every resource came through the request layer, none fell back to the plain URL, and the
  // server saw each once.
  {
    std::lock_guard<std::mutex> lock(trace->mutex);
    EXPECT_EQ(trace->Count("cefskein-- OnSucceded"), 3) << trace->text;
    EXPECT_EQ(trace->Count("cefskein inner_url"), 0);
  }
  for (const char* path : {"/index.html", "/lesson.js", "/pic.bmp"}) {
    int seen = 0;
    for (const auto& r : server.Requests())
      seen += r.path == path ? 1 : 0;
    EXPECT_EQ(seen, 1) << path;
  }

  if (client->browser)
    client->browser->GetHost()->CloseBrowser(true);
  WaitFor([&] { return client->closed; }, 5000);
  client->browser = nullptr;
  CefShutdown();
  window.reset();
  delete qApp;
  plat::SetDebugOutputHook(nullptr);
}

}  // namespace
