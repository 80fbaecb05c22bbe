// The effect platform's network function fetching a 50 MB effect archive from the loopback
// effect service, beside the curl program fetching the same file from the same server in the
// same run. Both write the body to a file. Prints MB/s of each and their ratio.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/girder/tls_policy.h"
#include "liveclass/rtc/lookhub_network.h"
#include "liveclass/tests/fake_lookkit_table.h"
#include "tests/support/best_rate.h"
#include "tests/support/effect_service.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kArchiveBytes = 50u * 1000 * 1000;
constexpr int kRounds = 5;

// Bytes that do not compress, so the archive is as large as its content.
std::string Noise(size_t size) {
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    for (int b = 0; b < 8; ++b)
      bytes[i + b] = static_cast<char>(word >> (8 * b));
  }
  return bytes;
}

uint32_t ToFile(const void* data, uint32_t size, uint32_t count, void* file) {
  return static_cast<uint32_t>(std::fwrite(data, size, count, static_cast<FILE*>(file)) * size);
}

void Ignore(const char*, void*) {}

}  // namespace

int main() {
  testsupport::EffectService service;
  if (!service.Start())
    return 1;
  testsupport::EffectSpec spec;
  spec.id = "big";
  spec.files = {{"content.bin", Noise(kArchiveBytes)}};
  service.AddEffect(spec);
  const size_t bytes = service.Archive("big").size();
  girder::SetTlsInsecureHost("127.0.0.1");
  testsupport::TempDir dir;
  const std::string url = service.FileUrl("big.zip");
  const std::string ours_path = dir.Path("ours.zip");

  fakelk::FakeTable table;
  void* request = table.Handle(table.MakeRequest(url, {}));
  const double ours = testsupport::BestRatePerSecond(kRounds, bytes / 1e6, [&] {
    FILE* file = std::fopen(ours_path.c_str(), "wb");
    if (!file)
      return false;
    const int32_t status = fetchFromNetwork(request, &ToFile, file, &Ignore, nullptr);
    std::fclose(file);
    return status == 200;
  });
  table.Release(request);
  const std::string command = "curl -s -o '" + dir.Path("curl.zip") + "' '" + url + "'";
  const double curl = testsupport::BestRatePerSecond(
      kRounds, bytes / 1e6, [&] { return std::system(command.c_str()) == 0; });

  std::printf("effect archive of %.1f MB from the loopback effect service, best of %d\n",
              bytes / 1e6, kRounds);
  std::printf("fetchFromNetwork %8.1f MB/s\n", ours);
  std::printf("curl -s -o       %8.1f MB/s\n", curl);
  std::printf("ratio            %8.2f (goal >= 0.80)\n", curl > 0 ? ours / curl : 0.0);
  return 0;
}
