// Fuzzes the description parser, weight loading and inference. Input: the description
// text up to the first zero byte, the weight stream after it. The weights are copied into
// a buffer of exactly their length, so any read past the stream's end is caught. A network
// that loads is run: Forward, every layer's tops read through GetOutput, then two rounds of
// Reshape to sizes taken from the input's last bytes, each followed by Forward and the
// reads again. Networks whose tops exceed a small budget are only loaded, so that one input
// cannot run for long.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/thrustor.h"

namespace {

constexpr int64_t kTopBudget = 1 << 20;  // bytes of tops a run may touch

bool SmallEnough(const nexel::Thrustor& engine) {
  int64_t total = 0;
  for (const auto& layer : engine.impl()->layers_) {
    const int bytes = layer->TopBytes();
    if (bytes < 0 || (total += bytes) > kTopBudget)
      return false;
  }
  return true;
}

void RunAndRead(nexel::Thrustor* engine) {
  if (!SmallEnough(*engine) || engine->Forward() != 0)
    return;
  for (const auto& layer : engine->impl()->layers_)
    for (const std::string& top : layer->TopNames())
      engine->GetOutput(top);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's diagnostics are of no interest here.
  if (!std::freopen("/dev/null", "w", stdout))
    return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text_len = zero ? static_cast<size_t>(zero - data) : size;
  std::string text(reinterpret_cast<const char*>(data), text_len);
  const size_t weight_len = zero ? size - text_len - 1 : 0;
  std::unique_ptr<uint8_t[]> weights(new uint8_t[weight_len ? weight_len : 1]);
  if (weight_len)
    std::memcpy(weights.get(), zero + 1, weight_len);

  nexel::Thrustor engine;
  if (engine.Init(text, weights.get(), weight_len, {"c1"}) != 0)
    return 0;
  RunAndRead(&engine);
  for (size_t round = 0; round < 2; ++round) {
    const uint8_t w = size > 2 * round ? data[size - 1 - 2 * round] : 1;
    const uint8_t h = size > 2 * round + 1 ? data[size - 2 - 2 * round] : 1;
    // Sizes 1 to 32, so that both growing and shrinking inputs occur.
    if (engine.Reshape(1 + w % 32, 1 + h % 32) != 0)
      break;
    RunAndRead(&engine);
  }
  return 0;
}
