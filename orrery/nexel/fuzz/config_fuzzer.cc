// Fuzzes the description parser and weight loading. Input: the description text up to the
// first zero byte, the weight stream after it. The weights are copied into a buffer of
// exactly their length, so any read past the stream's end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/mem_store.h"
#include "orrery/nexel/net_graph.h"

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

  auto store = std::make_shared<nexel::MemStore>();
  nexel::NetGraph graph;
  std::vector<std::shared_ptr<nexel::Layer>> layers;
  if (graph.ParseConfig(text, weights.get(), weight_len, &layers, &store, {"c1"})) {
    // The load's second Init pass and the plan's arithmetic (no arena is allocated).
    for (auto& layer : layers)
      layer->Init(&store);
    graph.PlanBlobs();
  }
  return 0;
}
