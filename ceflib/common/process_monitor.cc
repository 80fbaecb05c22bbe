/*
 * Measures processor and memory use of this process and of the machine. Processor figures are
 * differences between cumulative counters, so each getter keeps the previous reading as its
 * baseline under mutex_ and passes the deltas to a static function. Those functions use no members
 * and take no lock, so they can be called while it is held.
 */
#include "ceflib/common/process_monitor.h"

#include <cmath>

#include "base/os/machine_facts.h"
#include "base/os/proc_sampling.h"

namespace comm {

std::shared_ptr<ProcessMonitor> ProcessMonitor::GetInstance() {
  // Never destroyed: the use reports' timer threads run until the process ends and may
  // sample while exit handlers run, after a static instance would have been freed.
  static const auto* instance =
      new std::shared_ptr<ProcessMonitor>(std::make_shared<ProcessMonitor>());
  return *instance;
}

ProcessMonitor::ProcessMonitor() {
  // Both calls lock mutex_ themselves, and it is not recursive, so they must come before the lock
  // below.
  GetCpuUsage();
  GetSystemCpuUsage();
  std::lock_guard<std::mutex> lock(mutex_);
  cached_cpu_ = 0;
}

double ProcessMonitor::Round3(double x) {
  return std::floor(x * 1000.0 + 0.5) / 1000.0;
}

double ProcessMonitor::CpuPercent(uint64_t delta_100ns, double elapsed_ms, uint32_t processors) {
  if (elapsed_ms <= 0 || processors == 0)
    return 0;
  // Times 100 gives nanoseconds; dividing by milliseconds and 10000 gives percent of one
  // processor. 10,000,000 units over 2000 ms on 4 processors: 50, then 12.5.
  return static_cast<double>(delta_100ns * 100ULL) / elapsed_ms / 10000.0 / processors;
}

double ProcessMonitor::SystemCpuPercent(uint64_t d_idle, uint64_t d_kernel, uint64_t d_user) {
  int64_t base = static_cast<int64_t>(d_kernel + d_user);
  if (base == 0)
    return 0;
  // Kernel time is taken to include idle time. Idle 600, kernel 700 and user 300 give base 1000
  // and 40 percent; integer division drops any fraction.
  return static_cast<double>((base - static_cast<int64_t>(d_idle)) * 100 / base);
}

double ProcessMonitor::MemoryMbFromKb(int64_t kb) {
  // The true figure at any size: there is no buffer here that a large process overflows.
  double x = Round3(static_cast<double>(kb) / 1024.0);
  return x < 0 ? 0 : x;
}

void ProcessMonitor::SystemMemoryMb(uint64_t total_bytes,
                                    uint64_t avail_bytes,
                                    double* total,
                                    double* used) {
  uint64_t total_kb = static_cast<uint64_t>(static_cast<double>(total_bytes) / 1024.0);
  uint64_t avail_kb = static_cast<uint64_t>(static_cast<double>(avail_bytes) / 1024.0);
  *total = Round3(static_cast<double>(total_kb) / 1024.0);
  // Subtracting as doubles lets available above total come out negative instead of wrapping.
  // Results outside 0..1048576 MB become 0.
  double u = Round3((static_cast<double>(total_kb) - static_cast<double>(avail_kb)) / 1024.0);
  *used = (u < 0 || u > 1048576.0) ? 0 : u;
}

double ProcessMonitor::GetCpuUsage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (processors_ == 0)
    processors_ = plat::ProcessorCount();
  double usage = 0;
  uint64_t total = 0;
  if (plat::ProcessCpuTime100ns(&total)) {
    double now = plat::MonotonicMs();
    // Zero means no baseline yet: this call only stores one and returns 0.
    if (prev_process_time_ != 0) {
      double elapsed = now - prev_clock_;
      // Returning before the baseline moves lets short gaps add up: calls at 400 and 1500 ms give
      // the cached value, then a figure over all 1500 ms.
      if (elapsed <= 1000.0)
        return cached_cpu_;
      usage = CpuPercent(total - prev_process_time_, elapsed, processors_);
    }
    prev_process_time_ = total;
    prev_clock_ = now;
  }
  usage = Round3(usage);
  cached_cpu_ = usage;
  return usage;
}

double ProcessMonitor::GetSystemCpuUsage() {
  std::lock_guard<std::mutex> lock(mutex_);
  plat::SystemTimes now;
  // A failed reading keeps the baseline, so the next good one covers the longer span.
  if (!plat::ReadSystemTimes(&now))
    return 0;
  if (prev_idle_ == 0 && prev_kernel_ == 0 && prev_user_ == 0) {
    prev_idle_ = now.idle;
    prev_kernel_ = now.kernel;
    prev_user_ = now.user;
    return 0;
  }
  uint64_t d_idle = now.idle - prev_idle_;
  uint64_t d_kernel = now.kernel - prev_kernel_;
  uint64_t d_user = now.user - prev_user_;
  prev_idle_ = now.idle;
  prev_kernel_ = now.kernel;
  prev_user_ = now.user;
  return SystemCpuPercent(d_idle, d_kernel, d_user);
}

double ProcessMonitor::GetMemoryUsage() {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t kb = plat::PrivateWorkingSetKb();
  // A negative size signals a failed reading.
  if (kb < 0)
    return 0;
  return MemoryMbFromKb(kb);
}

void ProcessMonitor::GetSystemMemory(double* total, double* used) {
  *total = 0;
  *used = 0;
  plat::MemoryStatus status;
  if (!plat::ReadMemoryStatus(&status))
    return;
  SystemMemoryMb(status.total_bytes, status.available_bytes, total, used);
}

}  // namespace comm
