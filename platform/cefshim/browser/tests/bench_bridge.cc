// The page script transport's figures, with the real QtWebEngine and the test renderer as
// pagehost (run it under xvfb-run -a): the median and 99th percentile of a synchronous
// round trip (2000 calls from the page), and the frames per second and CPU share (this
// process and all its descendants: QtWebEngine's processes and pagehost) of pushed 640x360
// I420 frames at 30 per second, plus the most frames per second the path carries; then the
// same for 640x360 I420 frames handed to the frame entry at 30 per second and played by a
// <video> through cefshimVideoStream (frames presented per second). Under Xvfb the page draws
// them with a 2D canvas; QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist makes it use WebGL.
// Peers measured in the same run: a bare prompt() answered at once by a plain QWebEnginePage
// (what the layer's synchronous call adds to it), and a plain page receiving the same frame
// bytes over a loopback WebSocket (what the layer's push path adds). Also: the slow-call path
// (a method declared slow), and the time to the first bytes of a custom-scheme body whose
// handler has 64 KiB at once and the rest a second later. With BENCH_BRIDGE_FRAMES=S set,
// only the pushed frames at 30 fps are measured, over S seconds.
#include <dirent.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/tests/layer_test_support.h"
#include "browser/video_frame_router.h"
#include "include/cef_ems_provider_manager.h"
#include "include/cef_scheme.h"
#include "tests/support/piped_child.h"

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
                                       CefRefPtr<CefRequest> request) override {
    if (request->GetURL().ToString().find("/stream") != std::string::npos) {
      // The rest of the body follows a second after the first 64 KiB.
      auto release = std::make_shared<std::atomic<bool>>(false);
      CefPostDelayedTask(
          TID_IO, [release] { release->store(true); }, 1000);
      return new layertest::StalledResource(64 * 1024, 256 * 1024, release);
    }
    return new layertest::TextResource("<html><body>bench</body></html>", "text/html");
  }
  IMPLEMENT_REFCOUNTING(PageFactory);
};

// A plain page whose prompt() is answered at once with its default value.
class PromptPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool javaScriptPrompt(const QUrl&,
                        const QString&,
                        const QString& value,
                        QString* result) override {
    *result = value;
    return true;
  }
};

// Serves one WebSocket on 127.0.0.1 that sends 640x360 I420 frames (three binary messages)
// at |fps| until stopped: the plain page's way of receiving the bytes the layer pushes.
class FrameSocketServer {
 public:
  explicit FrameSocketServer(int fps) : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this, fps] { Serve(fps); });
  }
  ~FrameSocketServer() {
    stop_ = true;
    std::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  static std::string Header(size_t n) {
    std::string h(1, static_cast<char>(0x82));
    if (n <= 0xffff) {
      h += static_cast<char>(126);
      h += static_cast<char>(n >> 8);
      h += static_cast<char>(n & 0xff);
    } else {
      h += static_cast<char>(127);
      for (int i = 7; i >= 0; --i)
        h += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return h;
  }
  void Serve(int fps) {
    std::error_code ec;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec)
      return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const size_t n = socket.read_some(asio::buffer(buffer), ec);
      if (ec)
        return;
      request.append(buffer, n);
    }
    const size_t at = request.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos)
      return;
    const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    const QByteArray accept =
        QCryptographicHash::hash(
            QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
            QCryptographicHash::Sha1)
            .toBase64();
    asio::write(socket,
                asio::buffer("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                             accept.toStdString() + "\r\n\r\n"),
                ec);
    const std::string y(640 * 360, 'y'), u(640 * 360 / 4, 'u'), v(640 * 360 / 4, 'v');
    const std::string hy = Header(y.size()), hu = Header(u.size()), hv = Header(v.size());
    auto next = std::chrono::steady_clock::now();
    while (!stop_ && !ec) {
      std::vector<asio::const_buffer> parts = {asio::buffer(hy), asio::buffer(y),  asio::buffer(hu),
                                               asio::buffer(u),  asio::buffer(hv), asio::buffer(v)};
      asio::write(socket, parts, ec);
      next += std::chrono::microseconds(1000000 / fps);
      std::this_thread::sleep_until(next);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs |code| in the plain |page| and answers its value as text.
std::string RunPlain(QWebEnginePage* page, const std::string& code) {
  auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
  page->runJavaScript(QString::fromStdString(code), [answer](const QVariant& v) {
    answer->second = v.toString();
    answer->first = true;
  });
  WaitFor([&] { return answer->first; }, 60000);
  return answer->second.toStdString();
}

const char kBarePrompts[] = R"JS((function () {
  for (let i = 0; i < 200; ++i) JSON.parse(prompt('call', '{"v":' + i + '}'));
  const times = [];
  for (let i = 0; i < 2000; ++i) {
    const t = performance.now();
    JSON.parse(prompt('call', '{"v":' + i + '}'));
    times.push(performance.now() - t);
  }
  times.sort(function (a, b) { return a - b; });
  return JSON.stringify({median: times[1000], p99: times[1979]});
})())JS";

const char kSlowCalls[] = R"JS((function () {
  for (let i = 0; i < 50; ++i) PCBridge.slowSleep(0);
  const times = [];
  for (let i = 0; i < 500; ++i) {
    const t = performance.now();
    PCBridge.slowSleep(0);
    times.push(performance.now() - t);
  }
  times.sort(function (a, b) { return a - b; });
  return JSON.stringify({median: times[250], p99: times[494]});
})())JS";

const char kStreamedBody[] = R"JS(window.firstBytes = -1; window.wholeBody = -1;
  (function () {
    const xhr = new XMLHttpRequest();
    const start = performance.now();
    xhr.onprogress = function (e) {
      if (firstBytes < 0 && e.loaded > 0) firstBytes = performance.now() - start; };
    xhr.onload = function () { wholeBody = performance.now() - start; };
    xhr.open('GET', 'coursehttp://bench/stream?' + Math.random()); xhr.send();
  })(); 'ok')JS";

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

// CPU time in seconds of this process and all its descendants, and per program name.
double TreeCpuSeconds(std::map<std::string, double>* by_name = nullptr) {
  return testsupport::ProcessTreeCpuSeconds(getpid(), by_name);
}

// CPU time in nanoseconds of this process and all its descendants, per "program: thread"
// (from each thread's scheduler statistics, finer than clock ticks).
std::map<std::string, long long> TreeThreadCpuNs() {
  std::map<std::string, long long> by_name;
  for (pid_t pid : testsupport::ProcessTreePids(getpid())) {
    const std::string proc_dir = "/proc/" + std::to_string(pid);
    std::ifstream program_comm(proc_dir + "/comm");
    std::string program;
    std::getline(program_comm, program);
    const std::string task_dir = proc_dir + "/task";
    DIR* tasks = opendir(task_dir.c_str());
    if (!tasks)
      continue;
    while (dirent* entry = readdir(tasks)) {
      if (atoi(entry->d_name) <= 0)
        continue;
      std::ifstream comm(task_dir + "/" + entry->d_name + "/comm");
      std::string thread;
      std::getline(comm, thread);
      std::ifstream stat(task_dir + "/" + entry->d_name + "/schedstat");
      long long ns = 0;
      stat >> ns;
      by_name[program + ": " + thread] += ns;
    }
    closedir(tasks);
  }
  return by_name;
}

// Prints the CPU time per call that |run| used, in total and by process and thread.
template <typename Run>
std::string MeasureCpuPerCall(const char* what, int calls, Run run) {
  const std::map<std::string, long long> before = TreeThreadCpuNs();
  std::string answer = run();
  const std::map<std::string, long long> after = TreeThreadCpuNs();
  long long total = 0;
  std::string split;
  for (const auto& entry : after) {
    auto was = before.find(entry.first);
    const long long used = entry.second - (was == before.end() ? 0 : was->second);
    total += used;
    if (used / calls >= 2000) {
      char line[200];
      snprintf(line, sizeof(line), "    %s: %.1f us\n", entry.first.c_str(), used / 1000.0 / calls);
      split += line;
    }
  }
  printf("  CPU per call, %s: %.1f us\n%s", what, total / 1000.0 / calls, split.c_str());
  return answer;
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
  std::map<std::string, double> split_before, split_after;
  const double cpu_before = TreeCpuSeconds(&split_before);
  QElapsedTimer timer;
  timer.start();
  Pause(static_cast<int>(seconds * 1000));
  const int last = std::stoi(Run(browser, "String(received)"));
  const double wall = timer.elapsed() / 1000.0;
  const double cpu_after = TreeCpuSeconds(&split_after);
  Run(browser, "PCBridge.stopFrames()");
  *received_fps = (last - first) / wall;
  *cpu_share = (cpu_after - cpu_before) / wall;
  if (print_split) {
    for (const auto& entry : split_after) {
      const double share = (entry.second - split_before[entry.first]) / wall;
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
  const double cpu_before = TreeCpuSeconds();
  QElapsedTimer timer;
  timer.start();
  Pause(static_cast<int>(seconds * 1000));
  const int last = std::stoi(Run(browser, "String(presented)"));
  const double wall = timer.elapsed() / 1000.0;
  const double cpu_after = TreeCpuSeconds();
  stop = true;
  feeder.join();
  *presented_fps = (last - first) / wall;
  *cpu_share = (cpu_after - cpu_before) / wall;
  *drawing = Run(browser, "cefshimVideoStream.renderer('vela', 'bench')");
  Run(browser, "v.srcObject.getTracks().forEach(function (t) { t.stop(); }); 'ok'");
  return true;
}

// The slow path, the streamed body and the pushed and played frames, each beside its peer.
void MeasureSlowStreamAndFrames(cefshim::BrowserImpl* browser) {
  const QJsonObject slow =
      QJsonDocument::fromJson(QByteArray::fromStdString(Run(browser, kSlowCalls))).object();
  printf(
      "slow-path call (a declared-slow method that returns at once, 500 calls): median "
      "%.3f ms, 99th percentile %.3f ms\n",
      slow.value("median").toDouble(), slow.value("p99").toDouble());
  Run(browser, kStreamedBody);
  WaitFor([&] { return Run(browser, "String(wholeBody >= 0)") == "true"; }, 10000);
  printf(
      "streamed scheme body (64 KiB at once, 192 KiB a second later): first bytes after "
      "%.1f ms, whole body after %.1f ms\n",
      std::stod(Run(browser, "String(firstBytes)")), std::stod(Run(browser, "String(wholeBody)")));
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
  {
    // The same bytes at 30 fps to a plain page over a loopback WebSocket.
    FrameSocketServer server(30);
    PromptPage plain(QWebEngineProfile::defaultProfile());
    plain.setHtml("<html><body>plain</body></html>", QUrl("http://127.0.0.1/"));
    WaitFor([&] { return RunPlain(&plain, "document.readyState") == "complete"; });
    RunPlain(&plain, "window.received = 0; window.ws = new WebSocket('ws://127.0.0.1:" +
                         std::to_string(server.port()) +
                         "/'); ws.binaryType = 'arraybuffer'; var part = 0;"
                         "ws.onmessage = function (e) { if (++part % 3 === 0) ++received; }; 'ok'");
    Pause(1000);
    const int first = std::stoi(RunPlain(&plain, "String(received)"));
    const double before = TreeCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    Pause(5000);
    const int last = std::stoi(RunPlain(&plain, "String(received)"));
    const double wall = timer.elapsed() / 1000.0;
    const double peer_cpu = (TreeCpuSeconds() - before) / wall;
    RunPlain(&plain, "ws.close(); 'ok'");
    printf(
        "  peer: the same bytes at 30 fps to a plain page over a loopback WebSocket: %.1f fps "
        "received, %.1f %% of one core (the layer's push: %.2fx that)\n",
        (last - first) / wall, peer_cpu * 100, cpu / std::max(1e-6, peer_cpu));
  }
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
    } else if (const char* frames_env = getenv("BENCH_BRIDGE_FRAMES")) {
      // Only the 30 fps push, over BENCH_BRIDGE_FRAMES seconds: the peer of benches that
      // alternate their own runs with it.
      double fps = 0, cpu = 0;
      MeasureFrames(browser, 30, std::max(1.0, atof(frames_env)), &fps, &cpu, true);
      printf("640x360 I420 frames pushed at 30 fps: %.1f fps received, %.1f %% of one core\n", fps,
             cpu * 100);
      code = 0;
    } else {
      // Layer and peer alternate, so that both see the same load on a shared machine. With
      // BENCH_BRIDGE_PAIRS=N set, N pairs are measured and the program stops after them.
      const char* pairs_env = getenv("BENCH_BRIDGE_PAIRS");
      const int pairs = pairs_env ? std::max(1, atoi(pairs_env)) : 1;
      PromptPage plain(QWebEngineProfile::defaultProfile());
      plain.setHtml("<html><body>plain</body></html>");
      WaitFor([&] { return RunPlain(&plain, "document.readyState") == "complete"; });
      for (int pair = 0; pair < pairs; ++pair) {
        const QJsonObject trips =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(MeasureCpuPerCall(
                    "page call", 2200, [&] { return Run(browser, kRoundTrips); })))
                .object();
        printf(
            "synchronous round trip (2000 calls): median %.3f ms, 99th percentile %.3f ms, "
            "mean %.3f ms\n",
            trips.value("median").toDouble(), trips.value("p99").toDouble(),
            trips.value("mean").toDouble());
        const QJsonObject bare =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(MeasureCpuPerCall(
                    "bare prompt", 2200, [&] { return RunPlain(&plain, kBarePrompts); })))
                .object();
        printf(
            "  peer: bare prompt() answered at once by a plain QWebEnginePage: median %.3f ms, "
            "99th percentile %.3f ms (the layer's call: %.1fx the median)\n",
            bare.value("median").toDouble(), bare.value("p99").toDouble(),
            trips.value("median").toDouble() / std::max(1e-6, bare.value("median").toDouble()));
        fflush(stdout);
      }
      if (!pairs_env)
        MeasureSlowStreamAndFrames(browser);
      code = 0;
    }
  }
  layertest::StopLayer(
      client->browser, [&] { return client->closed; }, window);
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return code;
}
