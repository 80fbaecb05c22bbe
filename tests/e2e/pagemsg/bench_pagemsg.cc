// bench_pagemsg: the round trip of a page's process message through the browser handler and
// back, beside a bare echo in the same run (run it under xvfb-run -a). The page (the probe
// renderer's) sends a message with probe.send and times, with performance.now(), until the
// answer of the same name reaches its listener: "msg_get_all_cookies" is answered by
// SimpleHandler after a cookie visit; "bench_echo" is answered at once by the same client
// before the handler's dispatch, so the difference is what the handler adds. Prints the
// median and 99th percentile of each over 2000 round trips (in alternating rounds) and their
// ratio.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/tests/layer_test_support.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/close_status.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRounds = 4;
constexpr int kPerRound = 500;

constexpr char kPage[] = R"(<html><body>bench<script>
var waiting = null;
probe.onMessage(function(name) { if (waiting && waiting.name === name) waiting.done(); });
function run(name, args, count) {
  window.times = null;
  var times = [];
  function one() {
    if (times.length >= count) { window.times = JSON.stringify(times); return; }
    var start = performance.now();
    waiting = { name: name, done: function() {
      times.push(performance.now() - start); waiting = null; one(); } };
    probe.send(name, args);
  }
  one();
}
</script></body></html>)";

// The handler with one extra message answered before its dispatch.
class EchoFirstHandler : public SimpleHandler {
 public:
  EchoFirstHandler() : SimpleHandler(nullptr) {}
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (message && message->GetName() == "bench_echo") {
      browser->GetMainFrame()->SendProcessMessage(PID_RENDERER,
                                                  CefProcessMessage::Create("bench_echo"));
      return true;
    }
    return SimpleHandler::OnProcessMessageReceived(browser, frame, source_process, message);
  }
};

class BareApp : public CefApp {
  IMPLEMENT_REFCOUNTING(BareApp);
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

// One round of |count| round trips of |name|; empty when the page did not finish.
std::vector<double> Round(CefRefPtr<CefBrowser> browser,
                          const std::string& name,
                          const std::string& args) {
  layertest::RunScript(browser,
                       "run('" + name + "', '" + args + "', " + std::to_string(kPerRound) + "); 1");
  std::string times;
  layertest::WaitFor(
      [&] {
        times = layertest::RunScript(browser, "window.times || ''", 2000);
        return !times.empty() && times != "<none>";
      },
      60000);
  std::vector<double> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(times)).array())
    out.push_back(v.toDouble());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::TempHome home;
  testsupport::LoopbackHttpServer server;
  if (!server.Start())
    return 1;
  testsupport::Reply page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = kPage;
  server.SetReply("/", page);
  cefshim::SetBridgeLoopbackAllowed(true);
  if (!layertest::StartLayer(argc, argv, new BareApp, home.dir().Path("cache"),
                             "../tests/probe_renderer")) {
    fprintf(stderr, "the engine layer did not start\n");
    return 1;
  }
  CefRefPtr<EchoFirstHandler> handler = new EchoFirstHandler;
  std::unique_ptr<QWidget> window =
      layertest::OpenBrowserWindow(handler, server.Url("/"), 800, 600);
  CefRefPtr<CefBrowser> browser;
  const bool ready =
      window && layertest::WaitFor([&] {
        if (!browser && !handler->browsers().empty())
          browser = handler->browsers().front();
        return browser && layertest::RunScript(browser, "typeof run", 1000) == "function";
      });
  if (!ready) {
    fprintf(stderr, "the bench page did not load\n");
    return 1;
  }
  const std::string cookie_args = "[\"" + server.Url("/") + "\"]";
  std::vector<double> echo, cookies;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> e = Round(browser, "bench_echo", "[]");
    std::vector<double> c = Round(browser, "msg_get_all_cookies", cookie_args);
    echo.insert(echo.end(), e.begin(), e.end());
    cookies.insert(cookies.end(), c.begin(), c.end());
  }
  const double echo_median = Percentile(echo, 0.5);
  const double cookie_median = Percentile(cookies, 0.5);
  printf("bare echo            n=%zu median %.3f ms  p99 %.3f ms\n", echo.size(), echo_median,
         Percentile(echo, 0.99));
  printf("msg_get_all_cookies  n=%zu median %.3f ms  p99 %.3f ms\n", cookies.size(), cookie_median,
         Percentile(cookies, 0.99));
  printf("ratio of medians %.2f (goal: at most 1.5)\n",
         echo_median > 0 ? cookie_median / echo_median : 0.0);
  util::SetCloseStatus(true);
  layertest::StopLayer(
      browser, [&] { return handler->browsers().empty(); }, window);
  handler = nullptr;
  return 0;
}
