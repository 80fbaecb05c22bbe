// bench_skein: MB/s of one large loopback body through the whole custom-scheme path
// (network library, request layer ring, ClientSchemeHandler::Read in 64 KiB reads), beside
// plain libcurl writing the same body into memory from the same server in the same run, and
// the most body bytes the ring held. Besides MB/s (wall time) it prints, per side, the process's
// CPU time and context switches per MiB, which a loaded machine disturbs far less than wall
// time (the loopback server's share is the same on both sides).
// Usage: bench_skein [megabytes, default 256] [runs, 3]
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ceflib/common/browser/net/custom_scheme.h"
#include "ceflib/common/browser/net/tests/scheme_driver.h"
#include "ceflib/common/tests/cloud_test_env.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/median.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run's figures: wall-time rate, and CPU seconds and context switches of the process.
struct RunFigures {
  double mbs = 0;
  double cpu_s = 0;
  double switches = 0;
};

struct Usage {
  double cpu_s;
  double switches;
};

Usage NowUsage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return {secs(u.ru_utime) + secs(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
}

// Measures |run|, which returns the MB/s it achieved (0 on failure).
template <typename Run>
RunFigures Measure(Run run) {
  const Usage before = NowUsage();
  RunFigures f;
  f.mbs = run();
  const Usage after = NowUsage();
  f.cpu_s = after.cpu_s - before.cpu_s;
  f.switches = after.switches - before.switches;
  return f;
}

size_t Append(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  body->append(data, size * count);
  return size * count;
}

// Plain libcurl: one easy handle, the body appended to memory.
double CurlRun(const std::string& url, uint64_t expected) {
  std::string body;
  body.reserve(expected);
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const Clock::time_point start = Clock::now();
  const CURLcode code = curl_easy_perform(easy);
  const double s = Seconds(start);
  curl_easy_cleanup(easy);
  if (code != CURLE_OK || body.size() != expected) {
    fprintf(stderr, "libcurl run failed: %d, %zu bytes\n", code, body.size());
    return 0;
  }
  return static_cast<double>(expected) / s / 1e6;
}

// The custom-scheme path: the handler read in 64 KiB pieces into memory.
double SkeinRun(const std::string& url, uint64_t expected, int32_t* peak) {
  std::string body;
  body.reserve(expected);
  std::vector<char> buffer(64 * 1024);
  const Clock::time_point start = Clock::now();
  CefRefPtr<client::custom_scheme::ClientSchemeHandler> handler(
      new client::custom_scheme::ClientSchemeHandler());
  if (!nettest::Begin(handler, nettest::MakeRequest(url)))
    return 0;
  nettest::GetHeaders(handler);
  for (;;) {
    const int n = nettest::ReadOnce(handler, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0)
      break;
    body.append(buffer.data(), static_cast<size_t>(n));
  }
  const double s = Seconds(start);
  *peak = handler->PeakBufferedBytes();
  handler = nullptr;
  if (body.size() != expected) {
    fprintf(stderr, "custom-scheme run failed: %zu bytes\n", body.size());
    return 0;
  }
  return static_cast<double>(expected) / s / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? atoi(argv[2]) : 3;
  const uint64_t bytes = megabytes * 1024 * 1024;

  cloudtest::CloudEnv env;  // a temporary HOME for the engine's folders
  cefshim::fakes::FakeThreads threads;
  testsupport::LoopbackHttpServer server;
  if (!server.Start())
    return 1;
  testsupport::Reply reply;
  reply.generated_size = bytes;
  server.SetReply("/bytes", reply);
  const std::string url = server.Url("/bytes");
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::vector<RunFigures> curl_runs, skein_runs;
  int32_t peak = 0;
  for (int i = 0; i < runs; ++i) {
    curl_runs.push_back(Measure([&] { return CurlRun(url, bytes); }));
    int32_t run_peak = 0;
    skein_runs.push_back(Measure([&] { return SkeinRun(url, bytes, &run_peak); }));
    peak = std::max(peak, run_peak);
  }
  auto median_of = [](const std::vector<RunFigures>& v, double RunFigures::*field) {
    std::vector<double> values;
    for (const RunFigures& f : v)
      values.push_back(f.*field);
    return testsupport::Median(values);
  };
  const double curl_mbs = median_of(curl_runs, &RunFigures::mbs);
  const double skein_mbs = median_of(skein_runs, &RunFigures::mbs);
  const double mib = static_cast<double>(megabytes);
  printf("body %llu MiB, %d runs (median)\n", static_cast<unsigned long long>(megabytes), runs);
  printf("plain libcurl into memory       %8.1f MB/s  cpu %6.2f ms/MiB  switches %7.1f /MiB\n",
         curl_mbs, 1e3 * median_of(curl_runs, &RunFigures::cpu_s) / mib,
         median_of(curl_runs, &RunFigures::switches) / mib);
  printf("cronetkit + Skein ring + Read   %8.1f MB/s  cpu %6.2f ms/MiB  switches %7.1f /MiB\n",
         skein_mbs, 1e3 * median_of(skein_runs, &RunFigures::cpu_s) / mib,
         median_of(skein_runs, &RunFigures::switches) / mib);
  printf("ratio (cronetkit path / libcurl) %7.2fx\n", curl_mbs > 0 ? skein_mbs / curl_mbs : 0.0);
  printf("peak ring bytes                 %8d (%.2f MiB)\n", peak, peak / 1048576.0);
  server.Stop();
  return 0;
}
