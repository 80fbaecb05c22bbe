// comm::ProcessMonitor: processor time and memory of this process and load of the whole
// machine. The usage report samples it at every interval; pagehost and extension carry the
// same sampler, so a figure means the same in every process of the client.
// Processor figures are percent of the whole machine; memory figures are MB (2^20 bytes),
// rounded half up to three decimals.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace comm {

class ProcessMonitor {
 public:
  // The process's sampler, created on first call and kept until the process ends (also
  // usable from exit handlers and threads still running while the process exits).
  static std::shared_ptr<ProcessMonitor> GetInstance();

  // Takes a baseline of both processor measurements.
  ProcessMonitor();

  // Processor use of this process since the last computing call. Within 1000 ms of it the
  // cached value comes back and the baseline stays.
  double GetCpuUsage();
  // Processor use of the whole machine since the last call, whole percent; 0 on the first.
  double GetSystemCpuUsage();
  // Private working set of this process (MB), the true figure at any size; 0 when it
  // cannot be read.
  double GetMemoryUsage();
  // Physical memory of the machine and the part in use (MB); both 0 when unreadable.
  void GetSystemMemory(double* total, double* used);

  // The computations, apart from the readings.
  static double Round3(double x);
  static double CpuPercent(uint64_t delta_100ns, double elapsed_ms, uint32_t processors);
  static double SystemCpuPercent(uint64_t d_idle, uint64_t d_kernel, uint64_t d_user);
  static double MemoryMbFromKb(int64_t kb);
  static void SystemMemoryMb(uint64_t total_bytes,
                             uint64_t avail_bytes,
                             double* total,
                             double* used);

 private:
  std::mutex mutex_;  // over everything below
  double cached_cpu_ = 0;
  uint32_t processors_ = 0;
  uint64_t prev_process_time_ = 0;
  double prev_clock_ = 0;
  uint64_t prev_idle_ = 0;
  uint64_t prev_kernel_ = 0;
  uint64_t prev_user_ = 0;
};

}  // namespace comm
