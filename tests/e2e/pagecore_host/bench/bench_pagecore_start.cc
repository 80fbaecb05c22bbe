// Start-up of a PageCore host against the bare engine layer, in the same run: the time from
// starting the program to its first main-frame load end of the same loopback page, and the
// proportional set size (PSS) of its process tree (the program and its pagehost) right after.
// Run under xvfb-run -a from a Release build; prints the medians of a few alternating runs.
//   bench_pagecore_start [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPage[] =
    "<html><head><title>Lesson</title></head><body><div style='width:200px;height:200px;"
    "background:rgb(0,128,255)'></div><p>lesson page</p></body></html>";

struct Sample {
  double start_ms = -1;
  double pss_mb = -1;
};

// Runs one program until |loaded| says its first load ended; measures and ends it.
Sample Measure(const std::vector<std::string>& args,
               const std::function<bool(const std::string& out)>& loaded,
               const std::string& quit_line) {
  Sample sample;
  const auto start = Clock::now();
  testsupport::PipedChild child;
  if (!child.Start(args, true))
    return sample;
  std::string out;
  const auto deadline = start + std::chrono::seconds(60);
  while (!loaded(out) && Clock::now() < deadline && child.ReadStdout(&out, 5)) {
  }
  if (loaded(out)) {
    sample.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Both settle the same way before their memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sample.pss_mb = testsupport::ProcessTreePssMb(child.pid());
  }
  if (!quit_line.empty())
    child.Send(quit_line);
  child.CloseStdin();
  child.WaitExit(10000);
  return sample;
}

double Median(std::vector<double> values) {
  values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  const std::string program_dir = home.dir().MakeDir("prog");
  env.Set("PLAT_PROGRAM_DIR", program_dir);
  env.Set("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (symlink(TEST_RENDERER_PATH, (program_dir + "/pagehost").c_str()) != 0)
    return 1;
  testsupport::LoopbackHttpServer server;
  if (!server.Start())
    return 1;
  testsupport::Reply page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = kPage;
  server.SetReply("/lesson", page);
  home.dir().WriteFile("prog/config.json", "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\"}");
  const std::string url = server.Url("/lesson");
  const std::string cache = home.dir().MakeDir("bare_cache");

  std::vector<double> host_ms, host_mb, bare_ms, bare_mb;
  for (int i = 0; i < runs; ++i) {
    Sample bare = Measure(
        {BARE_LAYER_HOST_PATH, url, program_dir + "/pagehost", cache},
        [](const std::string& out) { return out.find("loadend") != std::string::npos; }, "");
    Sample host = Measure(
        {PAGECORE_HOST_PATH, "--url=" + url},
        [](const std::string& out) {
          return out.find("\"call\":\"OnBrowserLoadEnd\"") != std::string::npos;
        },
        "close\n");
    bare_ms.push_back(bare.start_ms);
    bare_mb.push_back(bare.pss_mb);
    host_ms.push_back(host.start_ms);
    host_mb.push_back(host.pss_mb);
    std::printf("run %d: pagecore_host %.0f ms %.1f MB, bare layer %.0f ms %.1f MB\n", i + 1,
                host.start_ms, host.pss_mb, bare.start_ms, bare.pss_mb);
  }
  const double hm = Median(host_ms), bm = Median(bare_ms);
  const double hp = Median(host_mb), bp = Median(bare_mb);
  std::printf(
      "median start-up to first load end: pagecore_host %.0f ms, bare layer %.0f ms (%.2fx)\n", hm,
      bm, bm > 0 ? hm / bm : 0.0);
  std::printf(
      "median process-tree PSS after load:  pagecore_host %.1f MB, bare layer %.1f MB (%.2fx)\n",
      hp, bp, bp > 0 ? hp / bp : 0.0);
  return 0;
}
