// The page script transport's figures, with the real QtWebEngine and the test renderer as
// pagehost (run it under xvfb-run -a): the median and 99th percentile of a synchronous
// round trip (2000 calls from the page), and the frames per second and CPU share (this
// process and all its descendants: QtWebEngine's processes and pagehost) of pushed 640x360
// I420 frames at 30 per second, plus the most frames per second the path carries; then the
// same for 640x360 I420 frames handed to the frame entry at 30 per second and played by a
// <video> through cefshimVideoStream (frames presented per second). Under Xvfb the page draws
// them with a 2D canvas; QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist makes it use WebGL.
#include <dirent.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/tests/layer_test_support.h"
#include "browser/video_frame_router.h"
#include "include/cef_ems_provider_manager.h"
#include "include/cef_scheme.h"

namespace {

using layertest::WaitFor;

class BenchApp : public CefApp, public CefBrowserProcessHandler {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override {
    registrar->AddCustomScheme("coursehttp",
                               CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  IMPLEMENT_REFCOUNTING(BenchApp);
};

class BenchClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { this->browser = browser; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }
  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

class PageFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new layertest::TextResource("<html><body>bench</body></html>", "text/html");
  }
  IMPLEMENT_REFCOUNTING(PageFactory);
};

const char kRoundTrips[] = R"JS((function () {
  for (let i = 0; i < 200; ++i) PCBridge.add(i, 1);
  const times = [];
  const start = performance.now();
  for (let i = 0; i < 2000; ++i) {
    const t = performance.now();
    PCBridge.add(i, 1);
    times.push(performance.now() - t);
  }
  const total = performance.now() - start;
  times.sort(function (a, b) { return a - b; });
  return JSON.stringify({median: times[1000], p99: times[1979], mean: total / 2000});
})())JS";

// CPU time (clock ticks) of this process and all its descendants, and per program name.
long long TreeCpuTicks(std::map<std::string, long long>* by_name = nullptr) {
  std::map<int, int> parent;
  std::map<int, long long> ticks;
  std::map<int, std::string> names;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      const int pid = atoi(entry->d_name);
      if (pid <= 0)
        continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t open = text.find('(');
      const size_t close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos)
        continue;
      names[pid] = text.substr(open + 1, close - open - 1);
      std::istringstream fields(text.substr(close + 2));
      std::string state;
      long long v[13] = {};
      fields >> state;
      for (long long& x : v)
        fields >> x;
      parent[pid] = static_cast<int>(v[0]);
      ticks[pid] = v[10] + v[11];  // utime, stime
    }
    closedir(dir);
  }
  std::set<int> tree = {getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : parent) {
      if (!tree.count(p.first) && tree.count(p.second))
        grew = tree.insert(p.first).second;
    }
  }
  long long sum = 0;
  for (int pid : tree) {
    sum += ticks[pid];
    if (by_name)
      (*by_name)[names[pid]] += ticks[pid];
  }
  return sum;
}

// Runs the Qt loop for |ms| without spinning (a spinning wait would count as CPU used).
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string Run(cefshim::BrowserImpl* browser, const std::string& code, int timeout_ms = 60000) {
  return layertest::RunScript(browser, code, timeout_ms, std::string());
}

// Pushes frames at |fps| for |seconds|; answers the frames received per second and the
// share of one core the process tree used meanwhile.
void MeasureFrames(cefshim::BrowserImpl* browser,
                   int fps,
                   double seconds,
                   double* received_fps,
                   double* cpu_share,
                   bool print_split = false) {
  Run(browser,
      "window.received = 0; PCBridge.startFrames(function (n, y, u, v) {"
      "  if (y.byteLength === 230400 && u.byteLength === 57600 && v.byteLength === 57600)"
      "    ++received; }, " +
          std::to_string(fps) + ", 0)");
  Pause(500);  // settle
  const int first = std::stoi(Run(browser, "String(received)"));
  std::map<std::string, long long> split_before, split_after;
  const long long cpu_before = TreeCpuTicks(&split_before);
  QElapsedTimer timer;
  timer.start();
  Pause(static_cast<int>(seconds * 1000));
  const int last = std::stoi(Run(browser, "String(received)"));
  const double wall = timer.elapsed() / 1000.0;
  const long long cpu_after = TreeCpuTicks(&split_after);
  Run(browser, "PCBridge.stopFrames()");
  *received_fps = (last - first) / wall;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  *cpu_share = (cpu_after - cpu_before) / tick / wall;
  if (print_split) {
    for (const auto& entry : split_after) {
      const double share = (entry.second - split_before[entry.first]) / tick / wall;
      if (share > 0.005)
        printf("  %s: %.1f %% of one core\n", entry.first.c_str(), share * 100);
    }
  }
}

// Hands 640x360 I420 frames to the frame entry at 30 per second (from a thread of its own, as
// the extension channel does) while a <video> plays the stream; answers the frames the video
// presented per second, the share of one core the process tree used, and how the page drew.
bool MeasureVideo(cefshim::BrowserImpl* browser,
                  double seconds,
                  double* presented_fps,
                  double* cpu_share,
                  std::string* drawing) {
  Run(browser,
      "window.v = document.createElement('video'); v.muted = true; v.autoplay = true;"
      "document.body.appendChild(v); v.srcObject = cefshimVideoStream('vela', 'bench'); v.play();"
      "window.presented = 0; (function tick() { v.requestVideoFrameCallback(function (t, m) {"
      "  presented = m.presentedFrames; tick(); }); })(); 'ok'");
  if (!WaitFor([] { return cefshim::VideoFrameRouter::Get().ViewerCount("vela", "bench") > 0; }))
    return false;
  constexpr int kWidth = 640, kHeight = 360;
  std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4, 128),
      v(kWidth * kHeight / 4, 128);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; !stop; ++n) {
      std::fill(y.begin(), y.end(), static_cast<uint8_t>(16 + n % 200));
      cef_ems_provider_manager_onincomingcapturedi420data("vela", 4, "bench", 5, y.data(), u.data(),
                                                          v.data(), kWidth, kWidth / 2, kWidth / 2,
                                                          kWidth, kHeight, 15.0f, 0, n * 33, 0);
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
  });
  Pause(1000);  // settle
  const int first = std::stoi(Run(browser, "String(presented)"));
  const long long cpu_before = TreeCpuTicks();
  QElapsedTimer timer;
  timer.start();
  Pause(static_cast<int>(seconds * 1000));
  const int last = std::stoi(Run(browser, "String(presented)"));
  const double wall = timer.elapsed() / 1000.0;
  const long long cpu_after = TreeCpuTicks();
  stop = true;
  feeder.join();
  *presented_fps = (last - first) / wall;
  *cpu_share = (cpu_after - cpu_before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  *drawing = Run(browser, "cefshimVideoStream.renderer('vela', 'bench')");
  Run(browser, "v.srcObject.getTracks().forEach(function (t) { t.stop(); }); 'ok'");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CefRefPtr<BenchApp> app = new BenchApp;
  char cache[] = "/tmp/bench_bridge-XXXXXX";
  if (!mkdtemp(cache))
    return 1;
  if (!layertest::StartLayer(argc, argv, app.get(), cache, "../tests/cefshim_test_renderer")) {
    fprintf(stderr, "the layer did not start\n");
    return 1;
  }
  CefRegisterSchemeHandlerFactory("coursehttp", "", new PageFactory);
  CefRefPtr<BenchClient> client = new BenchClient;
  std::unique_ptr<QWidget> window =
      layertest::OpenBrowserWindow(client.get(), "coursehttp://bench/index.html", 640, 360);
  int code = 1;
  if (window && WaitFor([&] { return client->browser != nullptr; })) {
    auto* browser = static_cast<cefshim::BrowserImpl*>(client->browser.get());
    if (!WaitFor([&] { return Run(browser, "typeof PCBridge") == "object"; })) {
      fprintf(stderr, "the page got no PCBridge (is cefshim_test_renderer built?)\n");
    } else {
      const QJsonObject trips =
          QJsonDocument::fromJson(QByteArray::fromStdString(Run(browser, kRoundTrips))).object();
      printf(
          "synchronous round trip (2000 calls): median %.3f ms, 99th percentile %.3f ms, "
          "mean %.3f ms\n",
          trips.value("median").toDouble(), trips.value("p99").toDouble(),
          trips.value("mean").toDouble());
      double idle_fps = 0, idle_cpu = 0, fps = 0, cpu = 0, max_fps = 0, max_cpu = 0;
      MeasureFrames(browser, 1, 3.0, &idle_fps, &idle_cpu);
      MeasureFrames(browser, 30, 5.0, &fps, &cpu, true);
      MeasureFrames(browser, 1000, 3.0, &max_fps, &max_cpu);
      printf(
          "640x360 I420 frames pushed at 30 fps: %.1f fps received, %.1f %% of one core "
          "(%.1f %% above the 1 fps baseline of %.1f %%)\n",
          fps, cpu * 100, (cpu - idle_cpu) * 100, idle_cpu * 100);
      printf("640x360 I420 frames pushed as fast as acknowledged: %.0f fps, %.0f %% of one core\n",
             max_fps, max_cpu * 100);
      double video_fps = 0, video_cpu = 0;
      std::string drawing;
      if (MeasureVideo(browser, 5.0, &video_fps, &video_cpu, &drawing)) {
        printf(
            "640x360 I420 frames handed to the frame entry at 30 fps, played by a <video> (page "
            "draws with %s): %.1f fps presented, %.1f %% of one core (%.1f %% above the 1 fps "
            "baseline)\n",
            drawing.c_str(), video_fps, video_cpu * 100, (video_cpu - idle_cpu) * 100);
      } else {
        fprintf(stderr, "the page could not show the video stream\n");
      }
      code = 0;
    }
  }
  layertest::StopLayer(
      client->browser, [&] { return client->closed; }, window);
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return code;
}
