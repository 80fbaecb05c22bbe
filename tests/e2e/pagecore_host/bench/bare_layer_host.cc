// The engine layer alone, for the start-up benchmark's comparison: starts the layer with a
// given pagehost, shows one browser in a window, prints "loadend" once the main frame has
// loaded, and ends when stdin closes.
//   bare_layer_host URL PAGEHOST CACHE_DIR
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"

namespace {

// Its callbacks decide when the message loop in main ends: Close asks the browser to go, and
// OnBeforeClose then quits the loop.
class BareClient : public CefClient, public CefLoadHandler, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browser_ = browser; }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // The reference is dropped here so that this object holds none when main reaches CefShutdown.
    browser_ = nullptr;
    CefQuitMessageLoop();
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
    // Subframes report their load end too, and the main frame does so again on a later navigation;
    // one line is printed.
    if (frame->IsMain() && !announced_) {
      announced_ = true;
      std::printf("loadend\n");
      // A piped stdout is block buffered, so without the flush the reader could wait until exit
      // for the line.
      std::fflush(stdout);
    }
  }
  void Close() {
    // With a browser held, the loop keeps running until it has closed; otherwise the loop is ended
    // directly.
    if (browser_)
      browser_->GetHost()->CloseBrowser(true);
    else
      CefQuitMessageLoop();
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  bool announced_ = false;
  IMPLEMENT_REFCOUNTING(BareClient);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    return 2;
  CefEnableHighDPISupport();
  QApplication application(argc, argv);
  CefSettings settings;
  settings.cache_path = argv[3];
  // Helper processes start from this program, so main needs no CefExecuteProcess call.
  settings.browser_subprocess_path = argv[2];
  settings.no_sandbox = 1;
  if (!CefInitialize(CefMainArgs(argc, argv), settings, nullptr, nullptr))
    return 1;
  QWidget window;
  window.resize(683, 768);
  window.show();
  CefRefPtr<BareClient> client(new BareClient);
  CefWindowInfo info;
  info.SetAsChild(static_cast<CefWindowHandle>(window.winId()), CefRect(0, 0, 683, 768));
  CefBrowserHost::CreateBrowser(info, client.get(), argv[1], CefBrowserSettings(), nullptr,
                                nullptr);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
      // At end of input the descriptor stays readable, so an enabled notifier would fire again and
      // repeat Close.
      input.setEnabled(false);
      client->Close();
    }
  });
  CefRunMessageLoop();
  CefShutdown();
  return 0;
}
