// Downloader throughput over loopback beside the curl program fetching the same file from
// the same server in the same run. Prints MiB/s of each and their ratio.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/girder/tls_policy.h"
#include "pagehost/net/file_downloader.h"
#include "tests/support/best_rate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Divided by 1024 * 1024 below, this hands 256.0 units per round to the timing, which makes the
// rates MiB/s.
constexpr uint64_t kBytes = 256ull * 1024 * 1024;
constexpr int kRounds = 5;

}  // namespace

int main() {
  testsupport::LoopbackHttpServer server;
  if (!server.Start())
    return 1;
  testsupport::Reply reply;
  reply.generated_size = kBytes;
  server.SetReply("/big.bin", reply);
  // Download takes a plain http URL only for the insecure host; any other returns
  // CURLE_UNSUPPORTED_PROTOCOL before a transfer starts.
  girder::SetTlsInsecureHost("127.0.0.1");
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string url = server.Url("/big.bin");

  const double ours = testsupport::BestRatePerSecond(kRounds, kBytes / (1024.0 * 1024.0), [&] {
    // Each round has its own object and ends by renaming its file over the previous round's
    // big.bin.
    FileDownloader downloader;
    return downloader.Download(url, folder) == 0;
  });
  // The curl rounds also pay for starting a shell and the program. -s keeps its progress meter out
  // of the output.
  const std::string command = "curl -s -o '" + folder + "curl.bin' '" + url + "'";
  const double curl = testsupport::BestRatePerSecond(
      kRounds, kBytes / (1024.0 * 1024.0), [&] { return std::system(command.c_str()) == 0; });

  std::printf("file of %llu MiB over loopback, best of %d\n",
              static_cast<unsigned long long>(kBytes >> 20), kRounds);
  std::printf("FileDownloader  %8.1f MiB/s\n", ours);
  std::printf("curl -s -o      %8.1f MiB/s\n", curl);
  std::printf("ratio           %8.2f (goal >= 0.80)\n", curl > 0 ? ours / curl : 0.0);
  return 0;
}
