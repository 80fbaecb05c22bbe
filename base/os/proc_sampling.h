// Processor and memory figures of this process and of the machine, read from the kernel:
// the clocks, getrusage, /proc/stat and /proc/self/smaps_rollup. The parsers are separate
// pure functions so fixture texts can drive them.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Machine processor times in 100-ns units, shaped like the Windows system times: kernel
// includes idle.
struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// Milliseconds of CLOCK_MONOTONIC.
double MonotonicMs();
// Kernel plus user time of this process (all threads), 100-ns units; false on failure.
bool ProcessCpuTime100ns(uint64_t* total);
// Logical processors online (at least 1).
uint32_t ProcessorCount();

// The aggregate "cpu" line of /proc/stat: idle = idle + iowait; kernel = system + irq +
// softirq + steal + idle + iowait; user = user + nice; clock ticks turned into 100-ns
// units with ticks_per_second. False when the line is missing or short.
bool ParseProcStatCpu(const std::string& text, uint64_t ticks_per_second, SystemTimes* out);
// Reads the machine's times from /proc/stat.
bool ReadSystemTimes(SystemTimes* out);

// Private_Clean + Private_Dirty of an smaps_rollup text, in kB; -1 when neither is there.
int64_t ParsePrivateKb(const std::string& text);
// The private working set of this process in kB from /proc/self/smaps_rollup; -1 on
// failure.
int64_t PrivateWorkingSetKb();

}  // namespace plat
