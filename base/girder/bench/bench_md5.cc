// MD5 throughput of girder's Md5Hasher beside OpenSSL's in the same run (bytes/s column).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "base/girder/md5_hasher.h"

namespace {

// Builds 8 MiB of repeatable, varied bytes, so both benchmarks hash the same input. Each byte is
// bits 24 to 31 of the product: index 0 gives 0x00 and index 1 gives 0x9E.
std::vector<uint8_t> Message() {
  std::vector<uint8_t> data(8 << 20);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return data;
}

void BM_Md5Girder(benchmark::State& state) {
  const std::vector<uint8_t> data = Message();
  for (auto _ : state) {
    // A new hasher for each pass keeps earlier input out of the digest and includes setup in the
    // time.
    Md5Hasher hasher;
    hasher.Update(data.data(), data.size());
    benchmark::DoNotOptimize(hasher.Digest()[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_Md5Girder)->Unit(benchmark::kMillisecond);

void BM_Md5OpenSsl(benchmark::State& state) {
  const std::vector<uint8_t> data = Message();
  for (auto _ : state) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr);
    // Using one output byte keeps the compiler from dropping the hash as unused work.
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace
