/*
 * Each query combines a processor check, made once and held in a function-local static, with a
 * shared limit flag read afresh on every call, so the limit can be switched both ways at run time.
 */
#include "orrery/nexel/kernels/cpu_features.h"

#include <atomic>

namespace nexel {
namespace {

std::atomic<bool> g_baseline{false};

}  // namespace

bool UseAvx() {
  static const bool available = __builtin_cpu_supports("avx");
  return available && !g_baseline.load(std::memory_order_relaxed);
}

bool UseAvx2Fma() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available && !g_baseline.load(std::memory_order_relaxed);
}

void LimitKernelsToBaseline(bool limit) {
  g_baseline.store(limit, std::memory_order_relaxed);
}

}  // namespace nexel
